// The data module's window services, with Qt: message boxes, processing
// pending events, ending the application.
#pragma once

#include "IoData/UiServices.h"

class QWidget;

namespace kuv {

class TQtUiServices : public TUiServices {
public:
    std::string ApplicationTitle() const override;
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

}  // namespace kuv
