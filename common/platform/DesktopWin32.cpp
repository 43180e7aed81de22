#include "common/platform/Desktop.h"

namespace kuv::platform {

// A Windows session always has its desktop.
bool DesktopAvailable() { return true; }

}  // namespace kuv::platform
