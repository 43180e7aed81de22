/*
 * Routes message boxes either to standard error, when unattended, or to the subclass's
 * ShowMessageBox. When a job runs beside the window's thread, the box is handed to that thread.
 */
#include "common/UiServices.h"

#include <cstdio>

namespace kuv {

namespace {
const char* KindName(TMsgKind kind) {
    switch (kind) {
        case TMsgKind::Information: return "information";
        case TMsgKind::Warning: return "warning";
        case TMsgKind::Error: return "error";
        case TMsgKind::Question: return "question";
    }
    return "message";
}
const char* AnswerName(TMsgResult r) {
    switch (r) {
        case TMsgResult::Ok: return "OK";
        case TMsgResult::Yes: return "Yes";
        case TMsgResult::No: return "No";
        case TMsgResult::Cancel: return "Cancel";
    }
    return "";
}
}  // namespace

TMsgResult TUiServices::MessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                                   TMsgButtons buttons, TMsgResult defaultAnswer) {
    // A box with a lone OK button can only answer Ok, so the unattended log and the fallback
    // report Ok whatever the caller passed.
    if (buttons == TMsgButtons::Ok) defaultAnswer = TMsgResult::Ok;
    if (unattended_) {
        // The line written has the form "[warning] Caption: text -> Yes".
        std::fprintf(stderr, "[%s] %s: %s -> %s\n", KindName(kind), caption.c_str(), text.c_str(),
                     AnswerName(defaultAnswer));
        return defaultAnswer;
    }
    if (!OffWindowThread()) return ShowMessageBox(kind, caption, text, buttons, defaultAnswer);
    TMsgResult answer = defaultAnswer;
    // Capturing by reference holds because Run returns only after the work has run, while `answer`
    // is still alive.
    windowThread_->Run([&] { answer = ShowMessageBox(kind, caption, text, buttons, defaultAnswer); });
    return answer;
}

void TUiServices::OnWindowThread(const std::function<void()>& work) {
    if (OffWindowThread())
        windowThread_->Run(work);
    else
        work();
}

}  // namespace kuv
