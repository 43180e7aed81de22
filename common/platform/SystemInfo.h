// What the support file says about the computer.
#pragma once

#include <string>

namespace kuv::platform {

// The operating system's name, release and machine, e.g. "Linux 6.1.0-18
// x86_64" or "Windows 10.0.19045 x64".
std::string OsDescription();

}  // namespace kuv::platform
