// How the updater starts, by the name of its own program file (compared in
// lower case):
//
//   program file            what it does
//   KUV-Update(.exe)        the shipped file: copies itself to the hidden
//                           Update/Update(.exe) below its folder, starts the
//                           copy and ends
//   Update(.exe)            the copy: shows the wizard
//   any other name          ends at once
//
// So the wizard always runs from a copy, and an installation may replace
// every file of the program folder, the shipped updater included.
#pragma once

#include "KuvUpdate/Engine/FileSystem.h"

#include <functional>
#include <optional>
#include <string>

namespace kuv::update {

inline constexpr const char* kStartCaption = "KUV-Update";
inline constexpr const char* kNoRightsText = "Administrator execution priviledge required";
inline constexpr int kRemoveCopyWaitMs = 200;

enum class TStartRole { CopyAndStart, Wizard, Nothing };

TStartRole StartRoleOf(const std::string& programFile);

// Starts a program file; false with the system's text on failure.
using TLauncher = std::function<bool(const std::string& programFile, std::string& error)>;

// The shipped file's start: replaces the copy beside it, hides it and
// starts it. Returns the text of the error box to show, none when the copy
// runs.
std::optional<std::string> CopyAndStartUpdater(const std::string& programFile, TFileSystem& fileSystem,
                                               const TLauncher& launch);

}  // namespace kuv::update
