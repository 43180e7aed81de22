// The updater over https against a real local server whose certificates
// the test makes with the openssl program: a publication installs when the
// certificate verifies, and the search or installation fails with its
// reason when it does not, or when the server redirects to http.
#include "KuvUpdate/Engine/Updater.h"
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "KuvToolRunner.h"
#include "UpdateFixture.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {

using update::TSearchResult;
using update::TUpdater;


constexpr const char* kNotVerified = "the server's certificate does not verify";

// For 127.0.0.1, and for another host name only; made once per process.
const TTestCertificates& Localhost() {
    static const TTestCertificates files = MakeTestCertificates("IP:127.0.0.1");
    return files;
}
const TTestCertificates& OtherHost() {
    static const TTestCertificates files = MakeTestCertificates("DNS:other.example");
    return files;
}

class HttpsTest : public UpdateFixture {
protected:
    HttpsTest() {
        EXPECT_TRUE(server.ServeTls(Localhost().certificateFile, Localhost().keyFile));
        program.Write("KUV-Plus.exe", "old program");
        update::PlatformFileSystem().SetLastWriteTime(ProgramFile("KUV-Plus.exe"), TimeOf(kOld));
        ServeFile("update/KUV-Plus.exe", newProgram);
        ServeFile("config/cars/Fiat.c40", "[Default]\r\n");
        ServeCatalogue({CatalogueLine("update/KUV-Plus.exe", kNew, newProgram.size()),
                        CatalogueLine("config/cars/Fiat.c40", kNew, 11)});
    }
    // The local https server, with the test's authority trusted.
    update::TUpdateSettings SecureSettings() const {
        update::TUpdateSettings settings = Settings();
        settings.server = server.TlsUrl();
        settings.caFile = Localhost().authorityFile;
        return settings;
    }
    TUpdater MakeUpdater(const update::TUpdateSettings& settings) {
        return TUpdater(Folders(), settings, update::kEnglishBlock, observer);
    }
    void ExpectNothingInstalled() {
        EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
        EXPECT_FALSE(FileExists(DocumentsFile("cars/Fiat.c40")));
    }
    size_t PlainRequests() const {
        size_t plain = 0;
        for (const TRecordedRequest& r : server.Requests()) plain += r.tls ? 0 : 1;
        return plain;
    }

    const std::string newProgram = Payload(150000, 61);
};

TEST_F(HttpsTest, ASignedPublicationInstallsByteExactWhenTheCertificateVerifies) {
    TUpdater updater = MakeUpdater(SecureSettings());
    ASSERT_EQ(updater.Search(), TSearchResult::Found) << updater.Refusal();
    ASSERT_TRUE(updater.Install());
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), newProgram);
    EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), "[Default]\r\n");
    EXPECT_EQ(server.Requests().size(), 5u);  // catalogue, sums, signature, two files
    EXPECT_EQ(PlainRequests(), 0u);
}

// A certificate that does not verify stops the search before a byte of the
// publication is read, with the reason in the message and the log.
TEST_F(HttpsTest, ACertificateThatDoesNotVerifyFailsTheSearchWithTheReason) {
    THttpServer otherHost;
    ASSERT_TRUE(otherHost.ServeTls(OtherHost().certificateFile, OtherHost().keyFile));
    const struct {
        const char* name;
        std::string server, caFile, reason;
    } cases[] = {
        {"unknown authority", server.TlsUrl(), "", kNotVerified},
        {"another host's certificate", otherHost.TlsUrl(), OtherHost().authorityFile, kNotVerified},
        {"unreadable CAFile", server.TlsUrl(), program.File("missing.pem"), "CAFile " + program.File("missing.pem")},
    };
    for (const auto& c : cases) {
        update::TUpdateSettings settings = SecureSettings();
        settings.server = c.server;
        settings.caFile = c.caFile;
        observer.catalogueMessages.clear();
        TUpdater updater = MakeUpdater(settings);
        EXPECT_EQ(updater.Search(), TSearchResult::Failed) << c.name;
        EXPECT_NE(updater.Refusal().find(c.reason), std::string::npos) << c.name << ": " << updater.Refusal();
        ASSERT_EQ(observer.catalogueMessages.size(), 1u) << c.name;
        EXPECT_NE(observer.catalogueMessages[0].find(c.reason), std::string::npos) << observer.catalogueMessages[0];
        EXPECT_TRUE(LogHas(updater, "--->>> ERROR: Https " + updater.Refusal())) << c.name;
        EXPECT_TRUE(LogHas(updater, "--->>> ERROR: DownloadListFile")) << c.name;
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(otherHost.Requests().empty());
    ExpectNothingInstalled();
}

// An https server's redirect to http is not followed: not for the
// catalogue, not for a file.
TEST_F(HttpsTest, ARedirectToHttpIsRefusedAndNothingIsInstalled) {
    // The plain listener serves what the redirects name.
    server.Serve("/plain/update/KUV-Plus.exe", newProgram);
    server.Redirect("/download/kuv-plus/update/KUV-Plus.exe", server.Url() + "/plain/update/KUV-Plus.exe");
    TUpdater updater = MakeUpdater(SecureSettings());
    ASSERT_EQ(updater.Search(), TSearchResult::Found) << updater.Refusal();
    EXPECT_FALSE(updater.Install());
    ExpectNothingInstalled();
    EXPECT_TRUE(LogHas(updater, "--->>> ERROR: Https the server redirected to an address of a scheme that is not "
                                "followed"));
    EXPECT_EQ(PlainRequests(), 0u);

    server.Serve("/plain/list.aspx", CatalogueLine("update/KUV-Plus.exe", kNew, newProgram.size()) + "\r\n");
    server.Redirect(kCataloguePath, server.Url() + "/plain/list.aspx");
    TUpdater again = MakeUpdater(SecureSettings());
    EXPECT_EQ(again.Search(), TSearchResult::Failed);
    EXPECT_NE(again.Refusal().find("redirected"), std::string::npos) << again.Refusal();
    EXPECT_EQ(PlainRequests(), 0u);
}

// An HTTP client of the platform without https never asks an https server
// over plain http: the search fails with the reason.
class TPlainOnlySession final : public update::THttpSession {
public:
    bool AttemptConnect() override { return http_->AttemptConnect(); }
    bool ConnectedState(uint32_t& flags) override { return http_->ConnectedState(flags); }
    bool Open(const update::THttpOptions& options) override { return http_->Open(options); }
    bool Connect(const update::TServerAddress& server) override { return http_->Connect(server); }
    std::unique_ptr<update::THttpRequest> OpenRequest(const std::string& target) override {
        return http_->OpenRequest(target);
    }
    void CloseConnection() override { http_->CloseConnection(); }
    void CloseSession() override { http_->CloseSession(); }
    bool HasConnection() const override { return http_->HasConnection(); }
    bool HasSession() const override { return http_->HasSession(); }

private:
    std::unique_ptr<update::THttpSession> http_ = update::CreateHttpSession();
};

TEST_F(HttpsTest, AClientWithoutHttpsRefusesAnHttpsServer) {
    update::TUpdateLog log;
    update::TDownloader downloader(SecureSettings(), log, observer, std::make_unique<TPlainOnlySession>());
    EXPECT_FALSE(downloader.OpenInternet());
    EXPECT_EQ(downloader.FailureReason(), "this build of the updater cannot talk https");
    EXPECT_EQ(log.Lines().back(), "--->>> ERROR: Https this build of the updater cannot talk https");
    EXPECT_TRUE(server.Requests().empty());
}

// An http server may move to https: its redirect there is followed, and the
// certificate checked as for an https server.
TEST_F(HttpsTest, AnHttpServersRedirectToHttpsIsFollowed) {
    server.Redirect("/moved/list.aspx", server.TlsUrl() + kCataloguePath);
    update::TUpdateSettings settings = SecureSettings();
    settings.server = server.Url();
    update::TUpdateLog log;
    update::TDownloader downloader(settings, log, observer);
    ASSERT_TRUE(downloader.OpenInternet());
    const std::string local = program.File("list.txt");
    EXPECT_TRUE(downloader.DownloadFile("moved\\list.aspx", local, 0));
    EXPECT_NE(Read(local).find("update/KUV-Plus.exe,"), std::string::npos);
    settings.caFile.clear();
    update::TDownloader unknown(settings, log, observer);
    ASSERT_TRUE(unknown.OpenInternet());
    EXPECT_FALSE(unknown.DownloadFile("moved\\list.aspx", local, 0));
    EXPECT_NE(unknown.FailureReason().find(kNotVerified), std::string::npos) << unknown.FailureReason();
}

// kuv-tool reads CAFile from the settings file (relative to the program
// folder) and says why on standard error when the certificate does not
// verify.
TEST_F(HttpsTest, KuvToolTakesTheAuthorityFromTheSettingsAndNamesAFailedCertificate) {
    TTempDir output;
    TKuvToolRunner tool{output};
    const std::string folders =
        "--program-folder '" + program.Path() + "' --documents-folder '" + documents.Path() + "'";
    std::string authority;
    ASSERT_TRUE(ReadWholeFile(Localhost().authorityFile, authority));
    program.Write("authority.pem", authority);
    const std::string ini =
        "[Settings]\r\nServer=" + server.TlsUrl() + "\r\nPublicKey=" + FixtureKey().publicKey + "\r\n";

    program.Write("KUV-Update.ini", ini);
    TKuvToolRun run = tool.Run("update install " + folders);
    EXPECT_EQ(run.Code, 1) << run.Err;
    EXPECT_NE(run.Err.find(kNotVerified), std::string::npos) << run.Err;
    ExpectNothingInstalled();

    program.Write("KUV-Update.ini", ini + "CAFile=authority.pem\r\n");
    run = tool.Run("update install " + folders);
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), newProgram);
}

}  // namespace
}  // namespace kuv::test
