/*
 * Describes the system with uname.
 */
#include "common/platform/SystemInfo.h"

#include <sys/utsname.h>

namespace kuv::platform {

std::string OsDescription() {
    utsname name {};
    if (uname(&name) != 0) return "unknown";
    // The four uname fields (sysname, release, version, machine) are joined with single spaces.
    return std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine;
}

}  // namespace kuv::platform
