// What the plain C++ parts of both programs need from the windows: message
// boxes, letting the platform handle pending events during long work, a
// progress bar, and ending the application. The window programs implement
// this with Qt (common/qt/QtUiServices.h); tests with a scripted fake;
// kuv-tool on the console. Nothing behind this seam touches a widget.
#pragma once

#include <functional>
#include <string>

namespace kuv {

enum class TMsgKind { Information, Warning, Error, Question };
enum class TMsgButtons { Ok, YesNo, OkCancel };
enum class TMsgResult { Ok, Yes, No, Cancel };

// The window's thread as seen from work that runs beside it (a job on the
// serial line, common/qt/LineJob.h): boxes and progress shown by that work
// are shown by the window's thread, which waits for the job meanwhile.
class TWindowThread {
public:
    // True on any thread but the window's.
    virtual bool IsOtherThread() const = 0;
    // Runs `work` on the window's thread and returns when it has run.
    virtual void Run(const std::function<void()>& work) = 0;

protected:
    ~TWindowThread() = default;
};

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

    // Set while a job runs beside the window's thread: a box asked for by
    // the job is shown by the window's thread. Null: one thread.
    void SetWindowThread(TWindowThread* thread) { windowThread_ = thread; }
    // Runs `work` on the window's thread (at once when called there).
    void OnWindowThread(const std::function<void()>& work);
    // True while the caller runs beside the window's thread.
    bool OffWindowThread() const { return windowThread_ && windowThread_->IsOtherThread(); }
    void SetUnattended(bool on) { unattended_ = on; }

    // The application's title, the caption of the data module's boxes.
    virtual std::string ApplicationTitle() const = 0;
    // Lets the platform process pending events (repaints, input) so that
    // windows stay alive during long work. Does nothing when called beside
    // the window's thread, whose loop turns by itself then.
    virtual void ProcessPendingEvents() = 0;
    // Asks the application to end once its event loop runs.
    virtual void Terminate() = 0;

protected:
    virtual TMsgResult ShowMessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                                      TMsgButtons buttons, TMsgResult defaultAnswer) = 0;

private:
    bool unattended_ = false;
    TWindowThread* windowThread_ = nullptr;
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
