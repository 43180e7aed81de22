// How the updater starts: by its program file's name, the shipped file
// copying itself below its folder and starting the copy.
#include "KuvUpdate/Engine/StartModule.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "common/FileUtil.h"
#include "common/platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kuv::test {
namespace {

namespace fs = std::filesystem;
using update::TStartRole;

TEST(StartModuleTest, TheProgramFileNameSaysWhatToDo) {
    const struct {
        std::string name;
        TStartRole role;
    } cases[] = {
        {platform::ProgramFileName("KUV-Update"), TStartRole::CopyAndStart},
        {platform::ProgramFileName("kuv-update"), TStartRole::CopyAndStart},
        {platform::ProgramFileName("Update"), TStartRole::Wizard},
        {platform::ProgramFileName("UPDATE"), TStartRole::Wizard},
        {platform::ProgramFileName("KUV-Plus"), TStartRole::Nothing},
        {platform::ProgramFileName("KUV-Update2"), TStartRole::Nothing},
        {"KUV-Update.sh", TStartRole::Nothing},
    };
    for (const auto& c : cases) EXPECT_EQ(update::StartRoleOf("/opt/kuv/" + c.name), c.role) << c.name;
}

class CopyAndStartTest : public ::testing::Test {
protected:
    CopyAndStartTest() {
        folder.Write(shipped, "the updater, version 2");
        fs::permissions(folder.File(shipped), fs::perms(0755));
    }
    std::optional<std::string> Start(bool launchWorks = true) {
        return update::CopyAndStartUpdater(folder.File(shipped), update::PlatformFileSystem(),
                                           [&](const std::string& path, std::string& error) {
                                               launched.push_back(path);
                                               error = "the system's reason";
                                               return launchWorks;
                                           });
    }

    TTempDir folder;
    const std::string shipped = platform::ProgramFileName("KUV-Update");
    const std::string copy = folder.File("Update/" + platform::ProgramFileName("Update"));
    std::vector<std::string> launched;
};

TEST_F(CopyAndStartTest, TheCopyReplacesAnOlderOneAndIsStarted) {
    folder.Write("Update/" + platform::ProgramFileName("Update"), "the updater, version 1");
    EXPECT_EQ(Start(), std::nullopt);
    std::string content;
    ASSERT_TRUE(ReadWholeFile(copy, content));
    EXPECT_EQ(content, "the updater, version 2");
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(launched, std::vector<std::string>{copy});
}

TEST_F(CopyAndStartTest, FailuresGiveTheBoxText) {
    EXPECT_EQ(Start(false), "the system's reason");

    launched.clear();
    fs::remove_all(folder.File("Update"));
    folder.Write("Update", "a file where the folder should be");
    EXPECT_EQ(Start(), "Administrator execution priviledge required");
    EXPECT_TRUE(launched.empty());
}

TEST(LaunchProgramTest, StartsAProgramOrSaysWhyNot) {
    TTempDir folder;
    folder.Write("child", "#!/bin/sh\necho started > '" + folder.File("marker") + "'\n");
    fs::permissions(folder.File("child"), fs::perms(0755));
    std::string error;
    ASSERT_TRUE(platform::LaunchProgram(folder.File("child"), error)) << error;
    EXPECT_TRUE(WaitFor([&] { return FileExists(folder.File("marker")); }, 20000));

    EXPECT_FALSE(platform::LaunchProgram(folder.File("missing"), error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace kuv::test
