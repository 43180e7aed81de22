// The download engine against a real local server: the log lines of every
// outcome, the request on the wire, progress, and Cancel.
#include "KuvUpdate/Engine/Downloader.h"
#include "KuvUpdate/Engine/Signature.h"
#include "UpdateFixture.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kuv::test {
namespace {

using update::TBar;
using update::TDownloader;
using update::TLabel;

// Stands for a run of consecutive chunk lines, so the expected logs need not know how many chunks
// a download took.
constexpr const char* kReadFileChunks = "ReadFile *";  // one or more chunk lines, checked for their sums

class DownloaderTest : public UpdateFixture {
protected:
    // The log after OpenInternet, with the chunk lines of a sized download
    // folded into one kReadFileChunks line once their counts add up.
    std::vector<std::string> LogAfterOpen(const TDownloader&, const update::TUpdateLog& written, uint64_t expected) {
        std::vector<std::string> lines;
        uint64_t received = 0;
        for (size_t i = 0; i < written.Lines().size(); ++i) {
            const std::string& line = written.Lines()[i];
            // This relies on OpenInternet writing exactly two lines before any download.
            if (i < 2) continue;  // "Connection ..." and "OpenConnection"
            unsigned long long n = 0, before = 0, of = 0;
            // sscanf returns 3 only when all three numbers parse. A line that only starts like a
            // chunk line is therefore kept whole.
            if (std::sscanf(line.c_str(), "ReadFile %llu bytes [%llu/%llu]", &n, &before, &of) == 3) {
                EXPECT_EQ(before, received) << line;
                EXPECT_EQ(of, expected) << line;
                received += n;
                if (lines.empty() || lines.back() != kReadFileChunks) lines.push_back(kReadFileChunks);
                continue;
            }
            lines.push_back(line);
        }
        return lines;
    }

    update::TUpdateLog log;
    std::string local = program.File("local.bin");
};

// An expected size of 0 means unknown, and then no chunk lines are logged at all. A 404 page with
// a known size is read in chunks and then fails DataDimension, because its length differs. A
// length header larger than the body fails in ReadFile. A shorter header fails DataDimension. hop2
// reaches /ok after five redirects and succeeds. hop1 needs six and fails in SendRequest, as does
// the self-redirect loop and the server that never answers.
TEST_F(DownloaderTest, EveryOutcomeWritesItsLogLines) {
    const std::string body = Payload(300000, 1);
    server.Serve("/ok", body);
    server.Serve("/empty", "");
    server.ServeStatus("/missing", 404, "<html>no such file</html>");
    server.ServeStatus("/broken", 500, "<html>server error</html>");
    server.DropMidBody("/drop", body);
    server.StallMidBody("/stall", body, 1000);
    server.LongerLength("/longer", body, body.size() + 10);
    server.ShorterLength("/shorter", body, body.size() - 10);
    server.Redirect("/moved", "/ok");
    server.Redirect("/loop", "/loop");
    server.Silent("/silent");
    // Builds the chain hop1 → hop2 → … → hop6 → /ok, so starting at hop1 takes six redirects and
    // at hop2 five.
    for (int i = 1; i <= 6; ++i) server.Redirect("/hop" + std::to_string(i), i < 6 ? "/hop" + std::to_string(i + 1) : "/ok");

    const struct {
        const char* path;
        uint64_t expected;
        bool ok;
        std::vector<std::string> log;
    } cases[] = {
        {"ok", 0, true, {"OpenRequest"}},
        {"ok", body.size(), true, {"OpenRequest", kReadFileChunks}},
        {"empty", 0, true, {"OpenRequest"}},
        {"moved", body.size(), true, {"OpenRequest", kReadFileChunks}},
        {"missing", 0, false, {"OpenRequest", "--->>> ERROR: StatusCode"}},
        {"missing", 5000, false, {"OpenRequest", kReadFileChunks, "--->>> ERROR: DataDimension"}},
        {"broken", 0, false, {"OpenRequest", "--->>> ERROR: StatusCode"}},
        {"drop", 0, false, {"OpenRequest", "--->>> ERROR: ReadFile"}},
        {"drop", body.size(), false, {"OpenRequest", kReadFileChunks, "--->>> ERROR: ReadFile"}},
        {"stall", body.size(), false, {"OpenRequest", kReadFileChunks, "--->>> ERROR: ReadFile"}},
        {"longer", 0, false, {"OpenRequest", "--->>> ERROR: ReadFile"}},
        {"shorter", body.size(), false, {"OpenRequest", kReadFileChunks, "--->>> ERROR: DataDimension"}},
        {"hop2", body.size(), true, {"OpenRequest", kReadFileChunks}},  // five redirects
        {"hop1", 0, false, {"OpenRequest", "--->>> ERROR: SendRequest"}},  // six
        {"loop", 0, false, {"OpenRequest", "--->>> ERROR: SendRequest"}},
        {"silent", 0, false, {"OpenRequest", "--->>> ERROR: SendRequest"}},
    };
    for (const auto& c : cases) {
        log.Clear();
        // A new downloader and a cleared log for each case, so no connection, counters or cancel
        // request carry over between cases.
        TDownloader downloader(Settings(), log, observer);
        ASSERT_TRUE(downloader.OpenInternet());
        downloader.totalBytes = c.expected;
        EXPECT_EQ(downloader.DownloadFile(c.path, local, c.expected), c.ok) << c.path << " " << c.expected;
        EXPECT_EQ(LogAfterOpen(downloader, log, c.expected), c.log) << c.path << " " << c.expected;
    }
}

TEST_F(DownloaderTest, WholeBodiesLandInTheFileAndErrorPagesToo) {
    const std::string body = Payload(200000, 2);
    server.Serve("/ok", body);
    server.Redirect("/moved", "/ok");
    server.ServeStatus("/missing", 404, "<html>no such file</html>");
    server.Serve("/empty", "");
    TDownloader downloader(Settings(), log, observer);
    ASSERT_TRUE(downloader.OpenInternet());

    // The redirect is followed, and the body lands in local whole.
    ASSERT_TRUE(downloader.DownloadFile("moved", local, body.size()));
    EXPECT_EQ(Read(local), body);
    // A failed download leaves what it received.
    EXPECT_FALSE(downloader.DownloadFile("missing", local, 0));
    EXPECT_EQ(Read(local), "<html>no such file</html>");
    // An empty body still creates the file, with no bytes.
    ASSERT_TRUE(downloader.DownloadFile("empty", local, 0));
    EXPECT_TRUE(FileExists(local));
    EXPECT_EQ(Read(local), "");
}

// The base path of the server setting comes before the catalogue path. Backslashes become slashes.
// Blanks, '#' and each byte of a non-ASCII letter are percent-encoded. The request is a bodyless
// GET with fixed agent and content-type headers.
TEST_F(DownloaderTest, TheRequestIsAGetWithTheAgentAndHeaderAndAnEncodedPath) {
    update::TUpdateSettings settings = Settings();
    settings.server = server.Url() + "/base/";
    server.Serve("/base/download/kuv-plus/dir with space/\xC3\xA4#1.txt", "x");
    TDownloader downloader(settings, log, observer);
    ASSERT_TRUE(downloader.OpenInternet());
    ASSERT_TRUE(downloader.DownloadFile("download\\kuv-plus\\dir with space\\\xC3\xA4#1.txt", local, 1));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/base/download/kuv-plus/dir%20with%20space/%C3%A4%231.txt");
    EXPECT_EQ(requests[0].userAgent, "KUV-Plus/1.0");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(DownloaderTest, OpeningAndClosingLogTheirSteps) {
    {
        TDownloader downloader(Settings(), log, observer);
        EXPECT_TRUE(downloader.OpenInternet());
        downloader.CloseInternet();
        // Each CloseInternet logs CloseConnection, even with nothing open.
        downloader.CloseInternet();
        // Without a connection nothing is requested and nothing logged.
        EXPECT_FALSE(downloader.DownloadFile("ok", local, 0));
    }
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Connection CONN-OK LAN ", "OpenConnection", "CloseConnection",
                                                     "CloseConnection"}));

    // The proxy is taken from http_proxy when OpenInternet runs, so the variable can be removed
    // right after. The connection line then gains "PROXY".
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    log.Clear();
    TDownloader proxied(Settings(), log, observer);
    EXPECT_TRUE(proxied.OpenInternet());
    unsetenv("http_proxy");
    EXPECT_EQ(log.Lines().front(), "Connection CONN-OK LAN PROXY ");

    // An unsupported scheme, missing host, port 0 or above 65535, or a blank in the host makes
    // OpenInternet fail and log ConnectConnection.
    for (const char* bad : {"ftp://127.0.0.1", "http://", "http://host:0", "http://host:99999", "http://a b"}) {
        update::TUpdateSettings settings = Settings();
        settings.server = bad;
        log.Clear();
        TDownloader downloader(settings, log, observer);
        EXPECT_FALSE(downloader.OpenInternet()) << bad;
        EXPECT_EQ(log.Lines().back(), "--->>> ERROR: ConnectConnection") << bad;
    }
}

// A file that does not fit is removed and the log says why. The disk is
// made "full" for a child process by its file size limit (the write past it
// fails as a write onto a full disk does); the check of the free room
// before a file of known size passes, so both sizes reach the failed write.
TEST_F(DownloaderTest, AFileThatDoesNotFitIsRemovedAndTheLogSaysNoSpaceLeft) {
    const std::string body = Payload(1 << 20, 7);
    server.Serve("/big", body);
    for (const uint64_t expected : {uint64_t(0), uint64_t(body.size())}) {
        // The fork keeps the file size limit inside the child. The child's log is its own copy
        // after the fork, so the child reports through its exit code.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default SIGXFSZ ends the process. Ignoring it turns a write past the limit into a
            // failed write.
            std::signal(SIGXFSZ, SIG_IGN);
            // A 64 KiB limit against a 1 MiB body, so the write fails partway, both when the size
            // is unknown and when it is known.
            const rlimit limit{64 << 10, 64 << 10};
            setrlimit(RLIMIT_FSIZE, &limit);
            TDownloader downloader(Settings(), log, observer);
            if (!downloader.OpenInternet() || downloader.DownloadFile("big", local, expected)) _exit(1);
            if (log.Lines().back() != "--->>> ERROR: NoSpaceLeft") _exit(2);
            _exit(FileExists(local) ? 3 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << expected;
        // 1: not failed, 2: another log line, 3: the partial file left
        EXPECT_EQ(WEXITSTATUS(status), 0) << expected;
        // Checked again from the parent, so the removal is seen outside the child too.
        EXPECT_FALSE(FileExists(local));
    }
}

TEST_F(DownloaderTest, AClosedPortIsNoAnswer) {
    update::TUpdateSettings settings = Settings();
    settings.server = "http://127.0.0.1:" + std::to_string(ClosedPort());
    TDownloader downloader(settings, log, observer);
    // OpenInternet succeeds because no connection is made yet. The closed port shows up at the
    // request as a SendRequest error.
    ASSERT_TRUE(downloader.OpenInternet());
    EXPECT_FALSE(downloader.DownloadFile("x", local, 0));
    EXPECT_EQ(log.Lines().back(), "--->>> ERROR: SendRequest");
}

TEST_F(DownloaderTest, KnownSizesMoveTheBarsAndUnknownSizesCountKilobytes) {
    const std::string body = Payload(3 << 20, 3);
    server.Serve("/big", body);
    TDownloader downloader(Settings(), log, observer);
    ASSERT_TRUE(downloader.OpenInternet());
    // Pretends one file of the same size is already done out of two. The all-files bar therefore
    // starts at 50 or more, and bytesDone ends at 2 × 3 MiB.
    downloader.totalBytes = 2 * body.size();
    downloader.bytesDone = body.size();
    ASSERT_TRUE(downloader.DownloadFile("big", local, body.size()));

    const std::vector<int>& file = observer.bars[TBar::CurrentFile];
    const std::vector<int>& all = observer.bars[TBar::AllFiles];
    ASSERT_GE(file.size(), 2u);
    EXPECT_TRUE(std::is_sorted(file.begin(), file.end()));
    EXPECT_EQ(file.back(), 100);
    EXPECT_GE(all.front(), 50);
    EXPECT_EQ(all.back(), 100);
    EXPECT_EQ(downloader.bytesDone, 2 * body.size());
    // 2 × 3 MiB = 6291456 bytes, shown in units of 1024 as 6144 kb for both done and total.
    EXPECT_EQ(observer.labels[TLabel::Amounts], "6144 kb/6144 kb...");
    EXPECT_EQ(observer.overall.back(), std::make_pair(uint64_t(2 * body.size()), uint64_t(2 * body.size())));
    EXPECT_GE(observer.eventCalls, int(file.size()) - 1);

    observer = TRecordingObserver();
    // With an unknown size no bar moves. Only the SearchPath label counts kilobytes: 3 MiB / 1024
    // = 3072 kb.
    ASSERT_TRUE(downloader.DownloadFile("big", local, 0));
    EXPECT_TRUE(observer.bars.empty());
    EXPECT_EQ(observer.labels[TLabel::SearchPath], "3072 kb");
}

TEST_F(DownloaderTest, CancelStopsAfterTheCurrentChunk) {
    server.Serve("/big", Payload(8 << 20, 4));
    TDownloader downloader(Settings(), log, observer);
    // The observer's event callback asks for cancel once any bar has moved, that is, after the
    // first chunk arrived.
    observer.onEvents = [&] {
        if (!observer.bars.empty()) downloader.RequestCancel();
    };
    ASSERT_TRUE(downloader.OpenInternet());
    EXPECT_FALSE(downloader.DownloadFile("big", local, 8 << 20));
    ASSERT_GE(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines().back(), "--->>> ERROR: TerminatedReadFile");
    // The line before the termination is a chunk line, so reading stops at a chunk boundary.
    EXPECT_EQ(log.Lines()[log.Lines().size() - 2].rfind("ReadFile ", 0), 0u);
    EXPECT_LT(Read(local).size(), size_t(8 << 20));
    // The request is never cleared: the next download stops too.
    EXPECT_TRUE(downloader.CancelRequested());
}

TEST_F(DownloaderTest, CancelWorksWhileTheServerIsSilent) {
    server.StallMidBody("/stall", Payload(100000, 5), 1000);
    update::TUpdateSettings settings = Settings();
    // With a 60-second stall timeout, ending within 30 seconds shows that the cancel, not the
    // timeout, ended the download.
    settings.stallTimeoutMs = 60000;
    TDownloader downloader(settings, log, observer);
    int callsAfterChunk = 0;
    observer.onEvents = [&] {
        // Cancels on the third event call after a bar has moved, while the stalled server is
        // sending nothing.
        if (!observer.bars.empty() && ++callsAfterChunk == 3) downloader.RequestCancel();
    };
    ASSERT_TRUE(downloader.OpenInternet());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(downloader.DownloadFile("stall", local, 100000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(settings.stallTimeoutMs / 2));
    EXPECT_EQ(log.Lines().back(), "--->>> ERROR: TerminatedReadFile");
}

// Scheme names match in any case. The default port is 80 for http and 443 for https. A trailing
// slash is dropped from the base path. Brackets are removed from an IPv6 host. Refused are user
// info, other or missing schemes, an empty host, an empty or out-of-range port, and blanks in the
// host or path. PathToUrl turns backslashes into slashes and percent-encodes the blank, '%' and
// '?'.
TEST(ServerAddressTest, SettingsAreTakenApart) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
        const char* base;
        bool secure = false;
    } cases[] = {
        {"http://update.example", true, "update.example", 80, ""},
        {"HTTP://update.example:8080/files/", true, "update.example", 8080, "/files"},
        {"http://127.0.0.1:81/a/b", true, "127.0.0.1", 81, "/a/b"},
        {"http://[::1]:8000", true, "::1", 8000, ""},
        {"https://update.example", true, "update.example", 443, "", true},
        {"HTTPS://update.example:8443/kuv", true, "update.example", 8443, "/kuv", true},
        {"https://user@update.example", false, "", 0, ""},
        {"ftp://update.example", false, "", 0, ""},
        {"httpx://update.example", false, "", 0, ""},
        {"update.example", false, "", 0, ""},
        {"http://:80", false, "", 0, ""},
        {"http://host:", false, "", 0, ""},
        {"http://host:65536", false, "", 0, ""},
        {"http://ho st", false, "", 0, ""},
        {"http://host/a b", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        const auto address = update::ParseServerAddress(c.text);
        ASSERT_EQ(address.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(address->basePath, c.base) << c.text;
        EXPECT_EQ(address->secure, c.secure) << c.text;
    }
    EXPECT_EQ(update::PathToUrl("download\\kuv-plus\\list.aspx"), "download/kuv-plus/list.aspx");
    EXPECT_EQ(update::PathToUrl("a b/c%d?e"), "a%20b/c%25d%3Fe");
}

TEST(UpdateSettingsTest, TheSettingsFileOverridesTheDefaults) {
    TTempDir folder;
    // Without a settings file, every value is its default.
    EXPECT_EQ(update::ReadUpdateSettings(folder.Path()).server, update::kDefaultServer);
    folder.Write("KUV-Update.ini", "[Settings]\r\nServer=http://files.example:81/kuv\r\nConnectTimeout=500\r\n"
                                   "StallTimeout=-3\r\n");
    const update::TUpdateSettings settings = update::ReadUpdateSettings(folder.Path());
    EXPECT_EQ(settings.server, "http://files.example:81/kuv");
    EXPECT_EQ(settings.connectTimeoutMs, 500);
    // A negative StallTimeout is not taken, and the default stays.
    EXPECT_EQ(settings.stallTimeoutMs, update::kDefaultStallTimeoutMs);
    EXPECT_EQ(settings.caFile, "");
    // CAFile relative to the program folder, or as written when absolute;
    // from [Update] when [Settings] lacks it.
    folder.Write("KUV-Update.ini", "[Settings]\r\nCAFile=certs/authority.pem\r\n");
    EXPECT_EQ(update::ReadUpdateSettings(folder.Path()).caFile, folder.File("certs/authority.pem"));
    folder.Write("KUV-Update.ini", "[Update]\r\nCAFile=/etc/kuv/authority.pem\r\n");
    EXPECT_EQ(update::ReadUpdateSettings(folder.Path()).caFile, "/etc/kuv/authority.pem");
}

// A body that never ends, sent in chunks without a length.
void ServeEndless(THttpServer& server, const std::string& path) {
    // Each call of the provider sends another 64 KiB and returns what sink.write returns, so the
    // body goes on until the client stops reading.
    server.Handle(path, [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            return sink.write(chunk.data(), chunk.size());
        });
    });
}

TEST_F(DownloaderTest, ABodyLargerThanExpectedIsCutOneBytePastItsSize) {
    ServeEndless(server, "/endless");
    server.Serve("/longer", Payload(5000, 8));
    // A body is cut after expected + 1 bytes: 1000 gives 1001 and 4000 gives 4001. With an unknown
    // size, the first value of TDownloadCheck sets the limit, so 300000 gives 300001. The extra
    // byte is kept in the file, and the log says TooLarge.
    const struct {
        const char* path;
        uint64_t expected;
        update::TDownloadCheck check;
        size_t kept;
    } cases[] = {
        {"endless", 1000, {}, 1001},
        {"longer", 4000, {}, 4001},
        {"endless", 0, {300000, {}}, 300001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TDownloader downloader(Settings(), log, observer);
        ASSERT_TRUE(downloader.OpenInternet());
        EXPECT_FALSE(downloader.DownloadFile(c.path, local, c.expected, c.check));
        EXPECT_EQ(log.Lines().back(), "--->>> ERROR: TooLarge");
        EXPECT_EQ(Read(local).size(), c.kept);
        downloader.CloseInternet();
    }
}

TEST_F(DownloaderTest, AFileThatDoesNotHashToItsSumIsRemoved) {
    const std::string body = Payload(70000, 9);
    server.Serve("/file", body);
    for (const bool good : {false, true}) {
        TDownloader downloader(Settings(), log, observer);
        ASSERT_TRUE(downloader.OpenInternet());
        // Hashing the body plus one extra byte gives a sum that cannot match. The download then
        // fails, its file is removed, and the log says Checksum.
        const std::string sum = update::Sha256Hex(good ? body : body + "x");
        EXPECT_EQ(downloader.DownloadFile("file", local, body.size(), {0, sum}), good);
        EXPECT_EQ(FileExists(local), good);
        if (!good) {
            EXPECT_EQ(log.Lines().back(), "--->>> ERROR: Checksum");
        }
    }
}

}  // namespace
}  // namespace kuv::test
