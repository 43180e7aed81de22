// kuv-tool update, run as the built program against the local server.
#include "KuvToolRunner.h"
#include "UpdateFixture.h"
#include "common/FileUtil.h"
#include "common/PackedBlock.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {

const update::TLocalDateTime kOld{2023, 6, 1, 9, 0, 0};
const update::TLocalDateTime kNew{2024, 3, 1, 12, 0, 0};

class KuvToolUpdateTest : public UpdateFixture {
protected:
    KuvToolUpdateTest() {
        program.Write("KUV-Plus.exe", "old program");
        update::PlatformFileSystem().SetLastWriteTime(ProgramFile("KUV-Plus.exe"), TimeOf(kOld));
        program.Write("KUV-Update.ini", "[Settings]\r\nServer=" + server.Url() + "\r\nStallTimeout=400\r\nPublicKey=" +
                                              FixtureKey().publicKey + "\r\n");
        EXPECT_TRUE(LzmaPack(newProgram, packed));
        ServeFile("update/KUV-Plus.ex_", packed);
        ServeFile("config/cars/Fiat.c40", "[Default]\r\n");
        ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, packed.size()),
                        CatalogueLine("config/cars/Fiat.c40", kNew, 11)});
    }

    TKuvToolRun Run(const std::string& args) const { return tool.Run(args); }
    std::string Folders() const {
        return "--program-folder '" + program.Path() + "' --documents-folder '" + documents.Path() + "'";
    }

    TTempDir output;
    TKuvToolRunner tool {output};
    const std::string newProgram = Payload(100000, 21);
    std::string packed;
};

TEST_F(KuvToolUpdateTest, CheckListsTheNewerFilesOneLineEach) {
    const TKuvToolRun run = Run("update check " + Folders());
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, "update/KUV-Plus.ex_\t2024-03-01 12:00\t" + std::to_string(packed.size()) + "\t" +
                           ProgramFile("KUV-Plus.exe") + "\n" + "config/cars/Fiat.c40\t2024-03-01 12:00\t11\t" +
                           DocumentsFile("cars/Fiat.c40") + "\n");
    std::string log;
    ASSERT_TRUE(ReadWholeFile(ProgramFile("KUV-Update.http"), log));
    EXPECT_NE(log.find("DownloadListFile\r\n"), std::string::npos) << log;
}

TEST_F(KuvToolUpdateTest, InstallInstallsAndThenHasNothingToDo) {
    const TKuvToolRun run = Run("update install " + Folders());
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), newProgram);
    EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), "[Default]\r\n");
    EXPECT_NE(run.Err.find("KUV-Plus.ex_ ["), std::string::npos) << run.Err;  // its progress bar

    const TKuvToolRun again = Run("update install " + Folders());
    EXPECT_EQ(again.Code, 0) << again.Err;
    EXPECT_NE(again.Err.find("nothing to install"), std::string::npos) << again.Err;
    EXPECT_EQ(Run("update check " + Folders()).Out, "");
}

TEST_F(KuvToolUpdateTest, FailuresHaveTheirExitCodes) {
    server.DropMidBody("/download/kuv-plus/update/KUV-Plus.ex_", packed);
    TKuvToolRun run = Run("update install " + Folders());
    EXPECT_EQ(run.Code, 3) << run.Err;
    EXPECT_NE(run.Err.find("not installed: update/KUV-Plus.ex_"), std::string::npos) << run.Err;
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
    EXPECT_FALSE(FileExists(DocumentsFile("cars/Fiat.c40")));

    const std::string closed = "--server http://127.0.0.1:" + std::to_string(ClosedPort());
    EXPECT_EQ(Run("update check " + closed + " " + Folders()).Code, 1);
    EXPECT_EQ(Run("update install " + closed + " " + Folders()).Code, 1);
    EXPECT_EQ(Run("update install --program-folder '" + program.File("missing") + "'").Code, 2);
    EXPECT_EQ(Run("update frobnicate").Code, 2);
}

}  // namespace
}  // namespace kuv::test
