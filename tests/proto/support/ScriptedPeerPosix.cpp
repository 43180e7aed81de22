// Pseudo-terminal far end for the serial port tests (POSIX only, like the
// tests that use it).
#include "ScriptedPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kuv::test {

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Raw mode disables the terminal's own echo and translation, so the far end's echo is the only one
// and bytes arrive as sent.
void MakeRaw(int fd) {
    termios tio {};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
}

}  // namespace

// --- port folder ------------------------------------------------------------------

TPortFolder::TPortFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kuv-ports-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    Path_ = tmpl;
    if (const char* old = std::getenv("KUV_PORT_DIR")) {
        HadEnv_ = true;
        SavedEnv_ = old;
    }
    setenv("KUV_PORT_DIR", Path_.c_str(), 1);
}

TPortFolder::~TPortFolder() {
    if (HadEnv_)
        setenv("KUV_PORT_DIR", SavedEnv_.c_str(), 1);
    else
        unsetenv("KUV_PORT_DIR");
    std::error_code ec;
    std::filesystem::remove_all(Path_, ec);
}

std::string TPortFolder::Link(int portIndex) const { return Path_ + "/COM" + std::to_string(portIndex + 1); }

// --- peer -------------------------------------------------------------------------

TScriptedPeer::TScriptedPeer(const TPortFolder& folder, int portIndex) {
    // grantpt and unlockpt must succeed before the slave can be opened; each failure throws.
    Master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master_ < 0 || grantpt(Master_) != 0 || unlockpt(Master_) != 0)
        throw std::runtime_error("posix_openpt");
    char name[128] = {};
    if (ptsname_r(Master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
    // Holding the slave open here keeps the terminal alive whenever the library has its port
    // closed.
    Slave_ = open(name, O_RDWR | O_NOCTTY);
    if (Slave_ < 0) throw std::runtime_error("open slave");
    MakeRaw(Slave_);
    MakeRaw(Master_);
    // With a non-blocking master, the read loop in Run ends as soon as nothing more is waiting.
    fcntl(Master_, F_SETFL, fcntl(Master_, F_GETFL) | O_NONBLOCK);
    LinkPath_ = folder.Link(portIndex);
    std::filesystem::create_symlink(name, LinkPath_);
    Thread_ = std::thread([this] { Run(); });
}

TScriptedPeer::~TScriptedPeer() {
    // Stopping and joining the thread first means no read or write can hit a descriptor being
    // closed.
    Stop_ = true;
    if (Thread_.joinable()) Thread_.join();
    // The link goes before the terminal: its number is free for anyone once
    // closed, and nothing may lead there any more.
    std::error_code ec;
    std::filesystem::remove(LinkPath_, ec);
    close(Slave_);
    close(Master_);
}

void TScriptedPeer::SendLater(TBytes bytes, int delayMs) {
    std::lock_guard g(Lock_);
    Later_.push_back({std::move(bytes), NowMs() + delayMs});
}

void TScriptedPeer::Write(const TBytes& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !Stop_) {
        const ssize_t n = write(Master_, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else
            usleep(500);
    }
}

void TScriptedPeer::Run() {
    while (!Stop_) {
        pollfd p {Master_, POLLIN, 0};
        // A 2 ms wait bounds how late Stop_ is seen and how late a delayed send leaves.
        poll(&p, 1, 2);
        std::vector<TTimedBytes> reply;
        uint8_t buf[512];
        // One time stamp per turn: every byte read in this turn counts as received at the same
        // moment, and the delays of its replies run from it.
        const int64_t now = NowMs();
        for (;;) {
            const ssize_t n = read(Master_, buf, sizeof buf);
            if (n <= 0) break;
            // Take locks on its own, so this read loop runs without holding Lock_.
            Take(buf, size_t(n), now, reply);
        }
        TBytes out;
        {
            std::lock_guard g(Lock_);
            for (auto& r : reply) {
                // Zero-delay pieces go out this turn in order, and delayed ones wait in Later_
                // until now plus their delay: a 30 ms pause at 1000 leaves on the first turn from
                // 1030 on.
                if (r.DelayMs == 0)
                    out.insert(out.end(), r.Bytes.begin(), r.Bytes.end());
                else
                    Later_.push_back({std::move(r.Bytes), now + r.DelayMs});
            }
            // Pieces just queued are not due yet, since their delay is positive; only earlier ones
            // can go out here.
            for (auto it = Later_.begin(); it != Later_.end();) {
                if (it->DueMs <= now) {
                    out.insert(out.end(), it->Bytes.begin(), it->Bytes.end());
                    it = Later_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // The write runs outside the lock, so configuring the peer from the test never waits on
        // the terminal.
        if (!out.empty()) Write(out);
    }
}

}  // namespace kuv::test
