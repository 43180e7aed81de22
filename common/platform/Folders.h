// Folders the programs need from the system.
#pragma once

#include <optional>
#include <string>

namespace kuv::platform {

// The current user's documents folder (XDG documents directory / the shell's
// personal folder), without trailing separator; none when the system cannot
// tell.
std::optional<std::string> DocumentsFolder();

// The running program's file, with its folder.
std::string ProgramFile();

// The folder of the running program, with its trailing separator.
std::string ProgramFolder();

}  // namespace kuv::platform
