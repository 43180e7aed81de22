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

// "label [##########----------]  50%" on standard error, redrawn in place
// whenever the percentage changes; Finish ends the line.
class TConsoleBar final : public TProgressBar {
public:
    explicit TConsoleBar(std::string label) : label_(std::move(label)) {}
    void SetMax(int max) override;
    void SetPosition(int position) override;
    void Finish();

private:
    void Draw(int percent);
    std::string label_;
    int max_ = 1;
    int shown_ = -1;
};

}  // namespace kuv::tool
