// Whether windows can be shown to a person on this machine.
#pragma once

namespace kuv::platform {

// False on a machine without a display (a POSIX session without X11 or
// Wayland, and no window platform chosen explicitly).
bool DesktopAvailable();

}  // namespace kuv::platform
