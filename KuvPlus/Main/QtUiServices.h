// The data module's window services, with Qt: message boxes, processing
// pending events, ending the application.
#pragma once

#include "IoData/UiServices.h"

#include <memory>

class QApplication;
class QWidget;

namespace kuv {

// The application's title: the main window's caption and the caption of the
// data module's boxes.
inline constexpr const char* kApplicationTitle = "KUV Plus Software - v. 1.1.7";

class TQtUiServices : public TUiServices {
public:
    std::string ApplicationTitle() const override { return kApplicationTitle; }
    void ProcessPendingEvents() override;
    void Terminate() override;
    bool TerminateRequested() const { return terminateRequested_; }
    // Boxes are modal to this window when set.
    void SetParentWindow(QWidget* window) { parent_ = window; }

protected:
    TMsgResult ShowMessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                              TMsgButtons buttons, TMsgResult defaultAnswer) override;

private:
    QWidget* parent_ = nullptr;
    bool terminateRequested_ = false;
};

// The application object of the window programs. It has a name but no
// display name, which the window system would append to every title; and
// Qt's remarks that say nothing to a user (such as its fallback for a
// missing session runtime folder) stay off standard error, while every other
// Qt message passes on as before.
std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv);

}  // namespace kuv
