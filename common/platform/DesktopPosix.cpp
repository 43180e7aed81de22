/*
 * Looks for a display through environment variables.
 */
#include "common/platform/Desktop.h"

#include <cstdlib>
#include <initializer_list>

namespace kuv::platform {

bool DesktopAvailable() {
    // Any one of these set to a non-empty value counts as a desktop. QT_QPA_PLATFORM counts
    // because it picks the window platform explicitly.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace kuv::platform
