// The window services of both window programs, with Qt: message boxes,
// processing pending events, ending the application; and the application
// object they start with.
#pragma once

#include "common/UiServices.h"

#include <memory>
#include <string>

class QApplication;
class QProgressBar;
class QWidget;

namespace kuv {

class TQtUiServices : public TUiServices {
public:
    // `title`: the application's title (ApplicationTitle).
    explicit TQtUiServices(std::string title) : title_(std::move(title)) {}

    std::string ApplicationTitle() const override { return title_; }
    void ProcessPendingEvents() override;
    void Terminate() override;
    bool TerminateRequested() const { return terminateRequested_; }
    // Boxes are modal to this window when set.
    void SetParentWindow(QWidget* window) { parent_ = window; }
    QWidget* ParentWindow() const { return parent_; }

protected:
    TMsgResult ShowMessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                              TMsgButtons buttons, TMsgResult defaultAnswer) override;

private:
    std::string title_;
    QWidget* parent_ = nullptr;
    bool terminateRequested_ = false;
};

// A window's progress bar, as the progress of the data module's passes.
class TQtProgressBar final : public TProgressBar {
public:
    explicit TQtProgressBar(QProgressBar* bar) : bar_(bar) {}
    void SetMax(int max) override;
    void SetPosition(int position) override;  // held to the maximum

private:
    QProgressBar* bar_;
};

// The application object of the window programs. It has a name but no
// display name, which the window system would append to every title; and
// Qt's remarks that say nothing to a user (such as its fallback for a
// missing session runtime folder) stay off standard error, while every other
// Qt message passes on as before.
std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv);

}  // namespace kuv
