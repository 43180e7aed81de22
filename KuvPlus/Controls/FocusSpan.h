// Entering and leaving a control as the user means them: the control is
// left when the focus moves to another control of the window, not when a
// popup opens (its own list, a balloon hint) or the window loses the
// activation for a while (a message box, another program); the focus then
// comes back to it without the control being entered anew.
#pragma once

#include <Qt>
#include <utility>

namespace kuv {

class TFocusSpan {
public:
    // On receiving the focus: whether the control is entered now.
    bool Enter() { return !std::exchange(inside_, true); }
    // On losing it for `reason`: whether the control is left now.
    bool Leave(Qt::FocusReason reason) {
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
        return std::exchange(inside_, false);
    }

private:
    bool inside_ = false;
};

}  // namespace kuv
