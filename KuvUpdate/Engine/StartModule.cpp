/*
 * Works out from its own file name whether the program copies itself or runs the wizard, and
 * carries out the copy step. StartRoleOf picks the role from the name. CopyAndStartUpdater builds
 * the copy through the TFileSystem and hands it to the launcher.
 */
#include "KuvUpdate/Engine/StartModule.h"

#include "common/FileUtil.h"
#include "common/Text.h"
#include "common/platform/Process.h"

#include <chrono>
#include <thread>

namespace kuv::update {

TStartRole StartRoleOf(const std::string& programFile) {
    // Only the file name counts, so the file may sit in any folder; lower-casing both sides lets
    // "kuv-update.exe" match as well.
    const std::string name = LowerCase(PathToUtf8(PathFromUtf8(programFile).filename()));
    if (name == LowerCase(platform::ProgramFileName("KUV-Update"))) return TStartRole::CopyAndStart;
    if (name == LowerCase(platform::ProgramFileName("Update"))) return TStartRole::Wizard;
    return TStartRole::Nothing;
}

std::optional<std::string> CopyAndStartUpdater(const std::string& programFile, TFileSystem& fileSystem,
                                               const TLauncher& launch) {
    const std::string folder = JoinPath(PathToUtf8(PathFromUtf8(programFile).parent_path()), "Update");
    const std::string copy = JoinPath(folder, platform::ProgramFileName("Update"));
    if (FileExists(copy)) {
        fileSystem.Remove(copy);
        std::this_thread::sleep_for(std::chrono::milliseconds(kRemoveCopyWaitMs));
    }
    // A failure in any one of creating the folder, copying or copying permissions gives the rights
    // text, not the system's reason.
    if (!ForceDirectories(folder) || !fileSystem.CopyFlushed(programFile, copy) ||
        !fileSystem.CopyPermissions(programFile, copy))
        return std::string(kNoRightsText);
    fileSystem.SetHidden(copy);
    std::string error;
    if (!launch(copy, error)) return error;
    return std::nullopt;
}

}  // namespace kuv::update
