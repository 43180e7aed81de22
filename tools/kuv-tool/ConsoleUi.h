// Window services of kuv-tool: nobody watches the console, so every message
// box is written to standard error and answered with its default (a failed
// transfer pass is therefore not repeated), and progress is a text bar on
// standard error.
#pragma once

#include "common/UiServices.h"

#include <string>

namespace kuv::tool {

// A message as the console shows it: a code suffix ("\n(ERR.CODE: C01)")
// stays on the line of the text before it.
std::string OnOneLine(std::string text);

class TConsoleUi final : public TUiServices {
public:
    TConsoleUi() { SetUnattended(true); }
    std::string ApplicationTitle() const override { return "KUV-Plus"; }
    void ProcessPendingEvents() override {}
    void Terminate() override { terminated_ = true; }
    bool Terminated() const { return terminated_; }

protected:
    TMsgResult ShowMessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                              TMsgButtons buttons, TMsgResult defaultAnswer) override;

private:
    bool terminated_ = false;
};

// Progress on standard error, in the form that suits where it goes. On a
// terminal "label [##########----------]  50%", redrawn in place whenever
// the percentage changes, and Finish ends the line. Elsewhere (a file, a
// pipe, a build log) one line "label  25%" each time a pass reaches 0, 25,
// 50, 75 and 100 %. A pass starts with SetMax, or when the position goes
// back.
class TConsoleBar final : public TProgressBar {
public:
    explicit TConsoleBar(std::string label);
    TConsoleBar(std::string label, bool terminal) : label_(std::move(label)), terminal_(terminal) {}
    void SetMax(int max) override;
    void SetPosition(int position) override;
    void Finish();

private:
    void Draw(int percent);
    std::string label_;
    bool terminal_;
    int max_ = 1;
    int shown_ = -1;     // the percentage drawn last in this pass
    int lastStep_ = -1;  // the last quarter written as a line in this pass
};

}  // namespace kuv::tool
