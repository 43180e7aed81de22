// kuv-download-probe: one download through the updater's download engine,
// as the search and the installation run it, for the network-fault cases
// that run the Linux and the Windows build against kuv-fault-server.
//
//   kuv-download-probe SERVER PATH FILE SIZE CONNECT_MS STALL_MS [CANCEL_AFTER_MS]
//
// SERVER is the Server setting (http://127.0.0.1:port), PATH the server path,
// FILE the local file, SIZE the expected size (0: unknown, then at most
// 4 MiB as for the catalogue), CONNECT_MS and STALL_MS the ConnectTimeout and
// StallTimeout settings; CANCEL_AFTER_MS presses Cancel that long after the
// download started. Prints the update log, then
//
//   result ok|failed
//   elapsed-ms <the download's time>
//   longest-idle-gap-ms <the longest time the window's events did not run>
//
// Exit code 0 when the download succeeded, 1 when it failed, 2 on usage.
#include "KuvUpdate/Engine/Downloader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The window of the probe: it records how long its events waited, and
// presses Cancel when asked to.
class TProbeWindow final : public kuv::update::TUpdateObserver {
public:
    void SetLabel(kuv::update::TLabel, const std::string&) override {}
    void SetBar(kuv::update::TBar, int) override {}
    void SetOverallProgress(uint64_t, uint64_t) override {}
    void ShowDownloadDetails(bool) override {}
    void Repaint() override {}
    void ProcessEvents() override {
        const Clock::time_point now = Clock::now();
        if (running_) {
            longestGap_ = std::max(longestGap_, now - lastEvents_);
            if (cancelAt_ && now >= *cancelAt_ && downloader) downloader->RequestCancel();
        }
        lastEvents_ = now;
    }
    void CatalogueUnavailable(const std::string&) override {}

    void Start(std::optional<Clock::duration> cancelAfter) {
        running_ = true;
        lastEvents_ = Clock::now();
        if (cancelAfter) cancelAt_ = lastEvents_ + *cancelAfter;
    }
    void Stop() {
        ProcessEvents();
        running_ = false;
    }
    long long LongestGapMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(longestGap_).count();
    }

    kuv::update::TDownloader* downloader = nullptr;

private:
    bool running_ = false;
    Clock::time_point lastEvents_;
    Clock::duration longestGap_{};
    std::optional<Clock::time_point> cancelAt_;
};

bool Number(const char* text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    long long size = 0, connectMs = 0, stallMs = 0, cancelMs = 0;
    if ((argc != 7 && argc != 8) || !Number(argv[4], size) || !Number(argv[5], connectMs) ||
        !Number(argv[6], stallMs) || (argc == 8 && !Number(argv[7], cancelMs))) {
        std::fprintf(stderr, "usage: kuv-download-probe SERVER PATH FILE SIZE CONNECT_MS STALL_MS [CANCEL_AFTER_MS]\n");
        return 2;
    }
    kuv::update::TUpdateSettings settings;
    settings.server = argv[1];
    settings.connectTimeoutMs = int(connectMs);
    settings.stallTimeoutMs = int(stallMs);
    kuv::update::TUpdateLog log;
    TProbeWindow window;
    kuv::update::TDownloader downloader(settings, log, window);
    window.downloader = &downloader;

    const Clock::time_point start = Clock::now();
    window.Start(argc == 8 ? std::optional<Clock::duration>(std::chrono::milliseconds(cancelMs)) : std::nullopt);
    bool ok = downloader.OpenInternet();
    if (ok) {
        const uint64_t maxBytes = size == 0 ? 4u << 20 : 0;
        ok = downloader.DownloadFile(argv[2], argv[3], uint64_t(size), {maxBytes, {}});
        downloader.CloseInternet();
    }
    window.Stop();
    for (const std::string& line : log.Lines())
        if (line.rfind("ReadFile ", 0) != 0) std::printf("%s\n", line.c_str());  // the chunks are left out
    std::printf("result %s\nelapsed-ms %lld\nlongest-idle-gap-ms %lld\n", ok ? "ok" : "failed", MsSince(start),
                window.LongestGapMs());
    return ok ? 0 : 1;
}
