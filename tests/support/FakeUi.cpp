/*
 * Fake window services that record message boxes, run the test's event loop where the real program
 * would, and answer boxes from a script.
 */
#include "FakeUi.h"

namespace kuv::test {

void TFakeUi::ProcessPendingEvents() {
    if (OffWindowThread()) return;  // the window's loop turns by itself meanwhile
    ++pendingEventCalls;
    if (eventLoop) eventLoop();
}

TMsgResult TFakeUi::ShowMessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                                   TMsgButtons buttons, TMsgResult defaultAnswer) {
    boxes.push_back({kind, caption, text, buttons});
    if (eventLoop) eventLoop();
    // Ok-only boxes return Ok and leave the scripted answers untouched.
    if (buttons == TMsgButtons::Ok) return TMsgResult::Ok;
    if (answers.empty()) return defaultAnswer;
    const TMsgResult answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace kuv::test
