// Starting another program of the suite.
#pragma once

#include <string>

namespace kuv::platform {

// The platform's file name of a program called `name` ("<name>" on POSIX,
// "<name>.exe" on Windows).
std::string ProgramFileName(const std::string& name);

// Starts the program at `path` with no arguments in `workingFolder`, shown
// normally, without waiting for it. True when it was started.
bool StartProgram(const std::string& path, const std::string& workingFolder);

}  // namespace kuv::platform
