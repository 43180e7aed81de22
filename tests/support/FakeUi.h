// Window services for tests: records every message box, answers questions
// from a script, and counts pending-event calls and terminate requests.
#pragma once

#include "common/UiServices.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kuv::test {

struct TShownBox {
    TMsgKind kind;
    std::string caption, text;
    TMsgButtons buttons;
};

class TFakeUi : public TUiServices {
public:
    std::vector<TShownBox> boxes;
    std::deque<TMsgResult> answers;  // answers to two-button boxes, in order; default answer when empty
    int pendingEventCalls = 0;
    bool terminated = false;
    std::string title = "KUV-Plus";
    // The event loop of the windows under test. When set, it runs wherever
    // the real program's would: on every pending-event call and while each
    // box is up, as a modal box runs the loop until it is answered.
    std::function<void()> eventLoop;

    std::string ApplicationTitle() const override { return title; }
    void ProcessPendingEvents() override;
    void Terminate() override { terminated = true; }

protected:
    TMsgResult ShowMessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                              TMsgButtons buttons, TMsgResult defaultAnswer) override;
};

}  // namespace kuv::test
