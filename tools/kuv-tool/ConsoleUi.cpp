/*
 * Message boxes and progress become standard error text. Each box prints as one line through
 * OnOneLine. TConsoleBar tracks shown_ and lastStep_, so each pass redraws only when the
 * percentage changes and writes each quarter line once.
 */
#include "tools/kuv-tool/ConsoleUi.h"

#include "common/platform/Console.h"

#include <algorithm>
#include <cstdio>

namespace kuv::tool {

namespace {
constexpr int kBarCells = 30;
constexpr int kLineStepPercent = 25;  // lines at 0, 25, 50, 75 and 100 %
}  // namespace

TConsoleBar::TConsoleBar(std::string label)
    : TConsoleBar(std::move(label), platform::StandardErrorIsTerminal()) {}

std::string OnOneLine(std::string text) {
    const std::string suffix = "\n(ERR.CODE: ";
    // Each newline that starts a code suffix becomes a space; other newlines stay.
    for (size_t at = text.find(suffix); at != std::string::npos; at = text.find(suffix, at + 1)) text[at] = ' ';
    return text;
}

TMsgResult TConsoleUi::ShowMessageBox(TMsgKind, const std::string& caption, const std::string& text,
                                      TMsgButtons buttons, TMsgResult defaultAnswer) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), OnOneLine(text).c_str());
    // Only a box with just an Ok button answers Ok; every other box takes its default answer.
    return buttons == TMsgButtons::Ok ? TMsgResult::Ok : defaultAnswer;
}

void TConsoleBar::SetMax(int max) {
    max_ = std::max(max, 1);
    // A new pass, unless the last one has not moved yet (its 0 % stands).
    if (shown_ > 0) lastStep_ = -1;
    shown_ = -1;
}

void TConsoleBar::SetPosition(int position) {
    // 100LL keeps the product from overflowing int. Position 3 of max 4 gives 75, and out-of-range
    // positions clamp to 0 or 100.
    const int percent = std::clamp(int(100LL * position / max_), 0, 100);
    if (percent == shown_) return;
    if (percent < shown_) lastStep_ = -1;  // a new pass
    Draw(percent);
}

void TConsoleBar::Draw(int percent) {
    shown_ = percent;
    if (!terminal_) {
        // Writes every quarter passed since the last line: going from 10 to 60 % writes the 25 and
        // 50 % lines.
        for (int step = lastStep_ + 1; step <= percent / kLineStepPercent; ++step)
            std::fprintf(stderr, "%s %3d%%\n", label_.c_str(), step * kLineStepPercent);
        lastStep_ = std::max(lastStep_, percent / kLineStepPercent);
        std::fflush(stderr);
        return;
    }
    const int filled = percent * kBarCells / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kBarCells - filled), '-').c_str(), percent);
    std::fflush(stderr);
}

void TConsoleBar::Finish() {
    if (terminal_ && shown_ >= 0) std::fprintf(stderr, "\n");
    shown_ = -1;
    lastStep_ = -1;
}

}  // namespace kuv::tool
