// kuv-tool update, run as the built program against the local server.
#include "UpdateFixture.h"
#include "common/FileUtil.h"
#include "common/PackedBlock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace kuv::test {
namespace {

const std::string kTool = std::string(KUV_BIN_DIR) + "/kuv-tool";
const update::TLocalDateTime kOld{2023, 6, 1, 9, 0, 0};
const update::TLocalDateTime kNew{2024, 3, 1, 12, 0, 0};

struct TRun {
    int code = -1;
    std::string out, err;
};

class KuvToolUpdateTest : public UpdateFixture {
protected:
    KuvToolUpdateTest() {
        program.Write("KUV-Plus.exe", "old program");
        update::PlatformFileSystem().SetLastWriteTime(ProgramFile("KUV-Plus.exe"), TimeOf(kOld));
        program.Write("KUV-Update.ini", "[Settings]\r\nServer=" + server.Url() + "\r\nStallTimeout=400\r\n");
        EXPECT_TRUE(LzmaPack(newProgram, packed));
        ServeFile("update/KUV-Plus.ex_", packed);
        ServeFile("config/cars/Fiat.c40", "[Default]\r\n");
        ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, packed.size()),
                        CatalogueLine("config/cars/Fiat.c40", kNew, 11)});
    }

    TRun Run(const std::string& args) const {
        const std::string command = kTool + " " + args + " >" + output.File("out.txt") + " 2>" +
                                    output.File("err.txt");
        const int status = std::system(command.c_str());
        TRun run;
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ReadWholeFile(output.File("out.txt"), run.out);
        ReadWholeFile(output.File("err.txt"), run.err);
        return run;
    }
    std::string Folders() const {
        return "--program-folder '" + program.Path() + "' --documents-folder '" + documents.Path() + "'";
    }

    TTempDir output;
    const std::string newProgram = Payload(100000, 21);
    std::string packed;
};

TEST_F(KuvToolUpdateTest, CheckListsTheNewerFilesOneLineEach) {
    const TRun run = Run("update check " + Folders());
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "update/KUV-Plus.ex_\t2024-03-01 12:00\t" + std::to_string(packed.size()) + "\t" +
                           ProgramFile("KUV-Plus.exe") + "\n" + "config/cars/Fiat.c40\t2024-03-01 12:00\t11\t" +
                           DocumentsFile("cars/Fiat.c40") + "\n");
    std::string log;
    ASSERT_TRUE(ReadWholeFile(ProgramFile("KUV-Update.http"), log));
    EXPECT_NE(log.find("DownloadListFile\r\n"), std::string::npos) << log;
}

TEST_F(KuvToolUpdateTest, InstallInstallsAndThenHasNothingToDo) {
    const TRun run = Run("update install " + Folders());
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), newProgram);
    EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), "[Default]\r\n");
    // Its progress, into a file: one line per quarter.
    EXPECT_NE(run.err.find("KUV-Plus.ex_ 100%\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;

    const TRun again = Run("update install " + Folders());
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.err.find("nothing to install"), std::string::npos) << again.err;
    EXPECT_EQ(Run("update check " + Folders()).out, "");
}

TEST_F(KuvToolUpdateTest, FailuresHaveTheirExitCodes) {
    server.DropMidBody("/download/kuv-plus/update/KUV-Plus.ex_", packed);
    TRun run = Run("update install " + Folders());
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_NE(run.err.find("not installed: update/KUV-Plus.ex_"), std::string::npos) << run.err;
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
    EXPECT_FALSE(FileExists(DocumentsFile("cars/Fiat.c40")));

    const std::string closed = "--server http://127.0.0.1:" + std::to_string(ClosedPort());
    EXPECT_EQ(Run("update check " + closed + " " + Folders()).code, 1);
    EXPECT_EQ(Run("update install " + closed + " " + Folders()).code, 1);
    EXPECT_EQ(Run("update install --program-folder '" + program.File("missing") + "'").code, 2);
    EXPECT_EQ(Run("update frobnicate").code, 2);
}

// The Linux package says who updates it; nothing is asked of the server
// and nothing is written into the program folder.
TEST_F(KuvToolUpdateTest, AnInstallationOfThePackageManagerIsLeftToIt) {
    program.Write("KUV-Update.ini", "[Settings]\r\nServer=" + server.Url() + "\r\nPackageManager=apt\r\n");
    for (const char* command : {"update check ", "update install "}) {
        const TRun run = Run(command + Folders());
        EXPECT_EQ(run.code, 2) << command;
        EXPECT_NE(run.err.find("package manager (apt) updates it"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
    EXPECT_FALSE(FileExists(ProgramFile("KUV-Update.http")));
    EXPECT_FALSE(FileExists(program.File("Update")));
}

}  // namespace
}  // namespace kuv::test
