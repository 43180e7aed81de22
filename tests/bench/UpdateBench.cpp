// Download speed of the updater: a 64 MiB file through the wizard's
// installation page (bars, labels, repaints and events after every chunk,
// the file's SHA-256 checked against its signed sum) beside plain libcurl
// writing the same file, both from a local server.
//
//   bench_UpdateBench [ROUNDS]     (default 3; the best round of each counts)
//
// Also prints the whole installation step of that file (download, copy
// beside its destination forced to disk, swap), and the search of a signed
// catalogue of 10,000 entries through the wizard (goal: under 1 s).
#include "HttpServer.h"
#include "KuvUpdate/Engine/Signature.h"
#include "UpdateFixture.h"
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "KuvUpdate/Main/MainForm.h"
#include "common/FileUtil.h"
#include "common/qt/QtUiServices.h"
#include "common/platform/Folders.h"

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFileBytes = 64u << 20;
constexpr const char* kServerPath = "download\\kuv-plus\\update\\big.bin";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double MiBPerSecond(double seconds) { return double(kFileBytes) / (1 << 20) / seconds; }

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// Plain libcurl into a file: the time of one download, -1 on failure.
double PlainCurl(const std::string& url, const std::string& file) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return -1;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    const Clock::time_point start = Clock::now();
    const CURLcode result = curl_easy_perform(curl);
    std::fclose(out);
    const double seconds = Seconds(Clock::now() - start);
    curl_easy_cleanup(curl);
    return result == CURLE_OK ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    std::string payload(kFileBytes, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char((i * 2654435761u) >> 13);
    kuv::test::THttpServer server;
    server.Serve("/download/kuv-plus/update/big.bin", payload);

    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("kuv-updatebench-" +
                                                                                   std::to_string(::getpid()));
    std::filesystem::create_directories(root / "program");
    std::filesystem::create_directories(root / "documents");
    kuv::update::TWizardSetup setup;
    setup.folders = kuv::update::FoldersOf((root / "program").string(), (root / "documents").string());
    setup.settings.server = server.Url();
    const kuv::test::TTestKey key = kuv::test::MakeTestKey();
    setup.settings.publicKeys = key.publicKey;
    const std::string payloadSum = kuv::update::Sha256Hex(payload);
    // Serves a catalogue with its signed list of sums.
    auto publish = [&](const std::vector<std::string>& lines, const std::map<std::string, std::string>& files) {
        std::string catalogue;
        for (const std::string& line : lines) catalogue += line + "\r\n";
        server.Serve("/download/kuv-plus/list.aspx", catalogue);
        const std::string sums = kuv::test::SumsFor(lines, files, 1);
        server.Serve("/download/kuv-plus/list.sums", sums);
        server.Serve("/download/kuv-plus/list.sums.sig", kuv::test::SignatureFor(key, sums));
    };
    setup.languageBlock = kuv::update::kEnglishBlock;
    kuv::TQtUiServices ui(kuv::update::kWizardCaption);
    ui.SetUnattended(true);  // a box is noted on standard error, never waits

    double bestCurl = 1e9, bestWizard = 1e9, bestInstall = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double curl = PlainCurl(server.Url() + "/download/kuv-plus/update/big.bin", (root / "curl.bin").string());
        if (curl < 0) {
            std::fprintf(stderr, "plain libcurl download failed\n");
            return 1;
        }
        bestCurl = std::min(bestCurl, curl);

        kuv::update::TMainForm form(setup, ui);
        form.show();
        form.findChild<QStackedWidget*>("PageControl")->setCurrentIndex(6);
        kuv::update::TDownloader& downloader = form.Updater().Downloader();
        downloader.totalBytes = kFileBytes;
        downloader.bytesDone = 0;
        if (!downloader.OpenInternet()) return 1;
        const Clock::time_point start = Clock::now();
        const bool ok =
            downloader.DownloadFile(kServerPath, (root / "wizard.bin").string(), kFileBytes, {0, payloadSum});
        const double wizard = Seconds(Clock::now() - start);
        downloader.CloseInternet();
        if (!ok) {
            std::fprintf(stderr, "download through the wizard failed\n");
            return 1;
        }
        bestWizard = std::min(bestWizard, wizard);
    }

    // The whole installation step of the same file, once.
    {
        publish({"update/big.bin,01/02/2024 10:30:00," + std::to_string(kFileBytes)}, {{"update/big.bin", payload}});
        std::filesystem::remove(root / "program" / "big.bin");
        kuv::update::TMainForm form(setup, ui);
        form.show();
        auto* next = form.findChild<QPushButton*>("ButtonAvanti");
        next->click();
        next->click();
        if (form.Page() != 5) return 1;
        const Clock::time_point start = Clock::now();
        next->click();
        bestInstall = Seconds(Clock::now() - start);
        if (form.Page() != 7) return 1;
    }

    // The search of a catalogue of 10,000 entries, from Next on page 1 to
    // the list on page 5.
    double search = 0;
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 10000; ++i)
            lines.push_back("update/files" + std::to_string(i % 100) + "/file" + std::to_string(i) +
                            ".dat,01/02/2024 10:30:00,1000");
        publish(lines, {});
        kuv::update::TMainForm form(setup, ui);
        form.show();
        auto* next = form.findChild<QPushButton*>("ButtonAvanti");
        next->click();
        const Clock::time_point start = Clock::now();
        next->click();
        search = Seconds(Clock::now() - start);
        if (form.Page() != 5) return 1;
    }
    std::filesystem::remove_all(root);

    std::printf("update download of %zu MiB from a local server, best of %d rounds\n", kFileBytes >> 20, rounds);
    std::printf("  plain libcurl into a file        %8.1f MiB/s\n", MiBPerSecond(bestCurl));
    std::printf("  through the installation page   %8.1f MiB/s   ratio %.2f (goal 0.90)\n", MiBPerSecond(bestWizard),
                bestCurl / bestWizard);
    std::printf("  whole installation step         %8.1f MiB/s   (download, copy forced to disk, swap)\n",
                MiBPerSecond(bestInstall));
    std::printf("search of a signed catalogue of 10,000 entries  %.3f s (goal under 1 s)\n", search);
    return 0;
}
