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

// Starts the program at `path` with its path as the whole command line, in
// this process's current folder, shown normally. On Windows it waits, for
// as long as it takes, until the new program is ready for input; elsewhere
// until it was started. False, with the system's text for the failure in
// `error`, when it cannot be started.
bool LaunchProgram(const std::string& path, std::string& error);

// Sets the variable `name` of this process's environment to `value`, where
// the protocol library reads it too.
void SetEnvironmentValue(const std::string& name, const std::string& value);

}  // namespace kuv::platform
