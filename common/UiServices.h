// What the plain C++ parts of both programs need from the windows: message
// boxes, letting the platform handle pending events during long work, a
// progress bar, and ending the application. The window programs implement
// this with Qt (common/qt/QtUiServices.h); tests with a scripted fake;
// kuv-tool on the console. Nothing behind this seam touches a widget.
#pragma once

#include <string>

namespace kuv {

enum class TMsgKind { Information, Warning, Error, Question };
enum class TMsgButtons { Ok, YesNo, OkCancel };
enum class TMsgResult { Ok, Yes, No, Cancel };

class TUiServices {
public:
    virtual ~TUiServices() = default;

    // Shows a modal message box and returns the answer (Ok for a box with
    // one button). While the program runs unattended no box may wait for a
    // person: the box is written to standard error and `defaultAnswer` is
    // returned.
    TMsgResult MessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                          TMsgButtons buttons = TMsgButtons::Ok,
                          TMsgResult defaultAnswer = TMsgResult::Ok);

    bool Unattended() const { return unattended_; }
    void SetUnattended(bool on) { unattended_ = on; }

    // The application's title, the caption of the data module's boxes.
    virtual std::string ApplicationTitle() const = 0;
    // Lets the platform process pending events (repaints, input) so that
    // windows stay alive during long work.
    virtual void ProcessPendingEvents() = 0;
    // Asks the application to end once its event loop runs.
    virtual void Terminate() = 0;

protected:
    virtual TMsgResult ShowMessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                                      TMsgButtons buttons, TMsgResult defaultAnswer) = 0;

private:
    bool unattended_ = false;
};

// A progress bar shown by a window during a transfer pass.
class TProgressBar {
public:
    virtual void SetMax(int max) = 0;
    virtual void SetPosition(int position) = 0;

protected:
    ~TProgressBar() = default;
};

}  // namespace kuv
