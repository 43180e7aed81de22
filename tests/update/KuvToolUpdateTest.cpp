// kuv-tool update, run as the built program against the local server.
#include "KuvToolRunner.h"
#include "UpdateFixture.h"
#include "common/FileUtil.h"
#include "common/PackedBlock.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {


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
    // Its progress, into a file: one line per quarter.
    EXPECT_NE(run.Err.find("KUV-Plus.ex_ 100%\n"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find('\r'), std::string::npos) << run.Err;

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

// The distributor's side: a key, a publication of a folder, checked with
// the openssl program and installed by a workshop that holds the key.
TEST_F(KuvToolUpdateTest, KeygenAndPublishMakeAPublicationTheUpdaterInstalls) {
    TTempDir distributor;
    const std::string key = distributor.File("key.pem");
    const TKuvToolRun keygen = Run("update keygen '" + key + "'");
    ASSERT_EQ(keygen.Code, 0) << keygen.Err;
    ASSERT_EQ(keygen.Out.rfind("PublicKey=", 0), 0u) << keygen.Out;
    const std::string publicKey = keygen.Out.substr(10, keygen.Out.size() - 11);
    EXPECT_EQ(Run("update keygen '" + key + "'").Code, 1);  // never overwritten

    distributor.Write("site/update/KUV-Plus.ex_", packed);
    distributor.Write("site/config/cars/Fiat.c40", "[Default]\r\n");
    update::PlatformFileSystem().SetLastWriteTime(distributor.File("site/update/KUV-Plus.ex_"), TimeOf(kNew));
    const std::string site = distributor.File("site");
    TKuvToolRun publish = Run("update publish '" + site + "' --key '" + key + "'");
    ASSERT_EQ(publish.Code, 0) << publish.Err;
    std::string sums, catalogue;
    ASSERT_TRUE(ReadWholeFile(site + "/list.sums", sums));
    ASSERT_TRUE(ReadWholeFile(site + "/list.aspx", catalogue));
    EXPECT_EQ(sums.substr(0, 9), "serial 1\n");
    EXPECT_NE(catalogue.find("update/KUV-Plus.ex_,01/03/2024 12:00:00," + std::to_string(packed.size()) + "\r\n"),
              std::string::npos)
        << catalogue;
    // The openssl program agrees with the signature and the sums.
    const std::string check =
        "cd '" + site + "' && base64 -d list.sums.sig >sig.bin && openssl pkeyutl -verify -pubin -inkey pub.pem -rawin "
        "-in list.sums -sigfile sig.bin >/dev/null && grep -q \"^$(sha256sum update/KUV-Plus.ex_ | cut -c1-64) " +
        std::to_string(packed.size()) + " update/KUV-Plus.ex_$\" list.sums";
    ASSERT_EQ(std::system(("openssl pkey -in '" + key + "' -pubout -out '" + site + "/pub.pem'").c_str()), 0);
    EXPECT_EQ(std::system(check.c_str()), 0) << sums;
    for (const char* extra : {"pub.pem", "sig.bin"}) std::remove((site + "/" + extra).c_str());

    for (const char* file : {"list.aspx", "list.sums", "list.sums.sig", "update/KUV-Plus.ex_", "config/cars/Fiat.c40"}) {
        std::string content;
        ASSERT_TRUE(ReadWholeFile(site + "/" + file, content));
        server.Serve("/download/kuv-plus/" + std::string(file), content);
    }
    program.Write("KUV-Update.ini", "[Settings]\r\nServer=" + server.Url() + "\r\nPublicKey=" + publicKey + "\r\n");
    const TKuvToolRun install = Run("update install " + Folders());
    EXPECT_EQ(install.Code, 0) << install.Err;
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), newProgram);

    // The next publication raises the serial by itself.
    publish = Run("update publish '" + site + "' --key '" + key + "'");
    ASSERT_EQ(publish.Code, 0) << publish.Err;
    ASSERT_TRUE(ReadWholeFile(site + "/list.sums", sums));
    EXPECT_EQ(sums.substr(0, 9), "serial 2\n");
    EXPECT_EQ(Run("update publish '" + site + "' --key '" + site + "/list.aspx'").Code, 1);
}

TEST_F(KuvToolUpdateTest, ALineTheSearchRefusesIsNamedAndTheOthersAreListed) {
    const std::string longName = "update/" + std::string(300, 'n') + ".dll";
    ServeFile(longName, "x");
    ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, packed.size()), CatalogueLine(longName, kNew, 1),
                    CatalogueLine("config/cars/Fiat.c40", kNew, 11)});
    const TKuvToolRun run = Run("update check " + Folders());
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Err.find("not listed: " + longName + " (catalogue line 2): the file system cannot hold it: name "
                           "longer than the file system's 255 bytes\n"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(run.Out.find(longName), std::string::npos);
    EXPECT_NE(run.Out.find("update/KUV-Plus.ex_\t"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("config/cars/Fiat.c40\t"), std::string::npos) << run.Out;
}

TEST_F(KuvToolUpdateTest, ARefusedServerAddressIsNamedWithItsReason) {
    const struct {
        const char* server;
        const char* reason;
    } cases[] = {
        {"ftp://files.example", "not an http:// or https:// address"},
        {"http://user:secret@files.example", "a user name or password in the address"},
        {"http://files.example:70000", "port not within 1 to 65535"},
    };
    for (const auto& c : cases) {
        const TKuvToolRun run = Run("update check --server '" + std::string(c.server) + "' " + Folders());
        EXPECT_EQ(run.Code, 2) << c.server;
        EXPECT_NE(run.Err.find(c.reason), std::string::npos) << run.Err;
    }
}

TEST_F(KuvToolUpdateTest, WithoutAKeyNothingIsInstalledAndTheReasonIsShown) {
    program.Write("KUV-Update.ini", "[Settings]\r\nServer=" + server.Url() + "\r\n");
    const TKuvToolRun run = Run("update install " + Folders());
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Err.find("no PublicKey in KUV-Update.ini"), std::string::npos) << run.Err;
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
}

// The Linux package says who updates it; nothing is asked of the server
// and nothing is written into the program folder.
TEST_F(KuvToolUpdateTest, AnInstallationOfThePackageManagerIsLeftToIt) {
    program.Write("KUV-Update.ini", "[Settings]\r\nServer=" + server.Url() + "\r\nPackageManager=apt\r\n");
    for (const char* command : {"update check ", "update install "}) {
        const TKuvToolRun run = Run(command + Folders());
        EXPECT_EQ(run.Code, 2) << command;
        EXPECT_NE(run.Err.find("package manager (apt) updates it"), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
    EXPECT_FALSE(FileExists(ProgramFile("KUV-Update.http")));
    EXPECT_FALSE(FileExists(program.File("Update")));
}

}  // namespace
}  // namespace kuv::test
