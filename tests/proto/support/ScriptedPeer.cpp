// Pseudo-terminal far end for the protocol tests (POSIX only, like the tests
// that use it).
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

// A request whose bytes stop coming for longer than this is dropped, so a cut-short frame cannot
// shift where the next one is cut.
constexpr int kFrameGapMs = 100;  // an incomplete frame older than this is dropped

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Raw mode turns off the terminal's echo, line editing and byte translation, so bytes pass
// unchanged; if the attributes cannot be read, the descriptor is left as is.
void MakeRaw(int fd) {
    termios tio {};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
}

// Bytes a frame needs in all, once enough of it is there to tell; 0: not yet.
size_t FrameLength(const TBytes& partial) {
    if (partial.empty()) return 0;
    // The low three bits of the header give the data count: header 0x82 has 2, so the header, a
    // second byte, 2 data bytes and the sum make 5. A count of 7 means the length is in the third
    // byte, and 0x10 there makes 19 bytes.
    const int l = partial[0] & 7;
    if (l < 7) return size_t(2 + l + 1);
    if (partial.size() < 3) return 0;
    return size_t(partial[2]) + 3;
}

}  // namespace

// Byte sum modulo 256: {0xCA, 0x00, 0x11} sums to 0xDB.
uint8_t Sum(const TBytes& bytes) {
    uint8_t s = 0;
    for (uint8_t b : bytes) s = uint8_t(s + b);
    return s;
}

TBytes WithChecksum(TBytes bytes) {
    bytes.push_back(Sum(bytes));
    return bytes;
}

TBytes Positive(const TBytes& data) {
    TBytes a {0x53, uint8_t(data.size())};
    a.insert(a.end(), data.begin(), data.end());
    return WithChecksum(a);
}

TBytes Busy() { return WithChecksum({0x96, 0x00}); }
TBytes Negative(uint8_t reason) { return WithChecksum({0xCA, 0x00, reason}); }

// --- port folder ------------------------------------------------------------------

TPortFolder::TPortFolder() {
    // mkdtemp fills in the X's and creates the folder, so each test has a folder of its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kuv-ports-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    Path_ = tmpl;
    // The earlier KUV_PORT_DIR is kept so the destructor can put it back rather than unset it.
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
    // Errors go into an error code, so the destructor never throws while clearing the folder and
    // any links left in it.
    std::error_code ec;
    std::filesystem::remove_all(Path_, ec);
}

std::string TPortFolder::Link(int portIndex) const { return Path_ + "/COM" + std::to_string(portIndex + 1); }

// --- peer -------------------------------------------------------------------------

TScriptedPeer::TScriptedPeer(const TPortFolder* folder, int portIndex) {
    // The slave side can only be opened after grantpt and unlockpt; any failure throws before a
    // link exists.
    Master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master_ < 0 || grantpt(Master_) != 0 || unlockpt(Master_) != 0)
        throw std::runtime_error("posix_openpt");
    char name[128] = {};
    if (ptsname_r(Master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
    SlavePath_ = name;
    Slave_ = open(name, O_RDWR | O_NOCTTY);
    if (Slave_ < 0) throw std::runtime_error("open slave");
    MakeRaw(Slave_);
    MakeRaw(Master_);
    // Non-blocking reads let Run drain all waiting bytes and move on when read returns nothing
    // more.
    fcntl(Master_, F_SETFL, fcntl(Master_, F_GETFL) | O_NONBLOCK);
    if (folder) {
        LinkPath_ = folder->Link(portIndex);
        std::filesystem::create_symlink(SlavePath_, LinkPath_);
    }
    Thread_ = std::thread([this] { Run(); });
}

TScriptedPeer::~TScriptedPeer() {
    // The thread is stopped and joined before the descriptors close, so it never uses a closed
    // one.
    Stop_ = true;
    if (Thread_.joinable()) Thread_.join();
    if (!LinkPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(LinkPath_, ec);
    }
    close(Slave_);
    close(Master_);
}

void TScriptedPeer::QueueAnswer(TBytes answer) {
    std::lock_guard g(Lock_);
    Answers_.push_back(std::move(answer));
}

void TScriptedPeer::SetResponder(TResponder responder) {
    std::lock_guard g(Lock_);
    Responder_ = std::move(responder);
}

void TScriptedPeer::SetEcho(bool on) {
    std::lock_guard g(Lock_);
    Echo_ = on;
}

void TScriptedPeer::CorruptEchoOfNextFrame() {
    std::lock_guard g(Lock_);
    CorruptEcho_ = true;
}

void TScriptedPeer::SetFraming(bool on) {
    std::lock_guard g(Lock_);
    Framing_ = on;
}

void TScriptedPeer::SendLater(TBytes bytes, int delayMs) {
    std::lock_guard g(Lock_);
    Later_.push_back({std::move(bytes), NowMs() + delayMs});
}

std::vector<TBytes> TScriptedPeer::Frames() const {
    std::lock_guard g(Lock_);
    return Frames_;
}

TBytes TScriptedPeer::Received() const {
    std::lock_guard g(Lock_);
    return Received_;
}

void TScriptedPeer::ClearLog() {
    std::lock_guard g(Lock_);
    Frames_.clear();
    Received_.clear();
}

// Polls the frame log in real time every millisecond, dropping the lock while asleep so the peer
// thread can keep logging.
bool TScriptedPeer::WaitForFrames(size_t count, int timeoutMs) const {
    const int64_t end = NowMs() + timeoutMs;
    for (;;) {
        {
            std::lock_guard g(Lock_);
            if (Frames_.size() >= count) return true;
        }
        if (NowMs() >= end) return false;
        usleep(1000);
    }
}

void TScriptedPeer::OnByte(uint8_t b, TBytes& out) {
    Received_.push_back(b);
    if (!Framing_) {
        if (Echo_) out.push_back(b);
        return;
    }
    // A stale partial frame is dropped before this byte is added, so the byte starts a new frame.
    if (!Partial_.empty() && NowMs() - PartialSinceMs_ > kFrameGapMs) Partial_.clear();
    if (Partial_.empty()) PartialSinceMs_ = NowMs();
    Partial_.push_back(b);
    const size_t need = FrameLength(Partial_);
    const bool complete = need != 0 && Partial_.size() >= need;
    // Only the byte that completes the frame is flipped when corruption is armed; an incomplete
    // frame leaves the flag armed for the next completion.
    if (Echo_) out.push_back(complete && CorruptEcho_ ? uint8_t(b ^ 0xFF) : b);
    if (!complete) return;
    if (CorruptEcho_) CorruptEcho_ = false;
    Frames_.push_back(Partial_);
    TBytes answer;
    // Queued answers go first, one per frame; the responder is asked only when the queue is empty,
    // and without either the frame goes unanswered.
    if (!Answers_.empty()) {
        answer = std::move(Answers_.front());
        Answers_.pop_front();
    } else if (Responder_) {
        answer = Responder_(Partial_);
    }
    Partial_.clear();
    out.insert(out.end(), answer.begin(), answer.end());
}

void TScriptedPeer::Write(const TBytes& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !Stop_) {
        // A full non-blocking master makes no progress; the loop waits half a millisecond and
        // retries until all is written or the peer stops.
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
        // The 2 ms time-out keeps Stop_ and the delayed sends checked while nothing arrives.
        poll(&p, 1, 2);
        TBytes out;
        {
            std::lock_guard g(Lock_);
            uint8_t buf[512];
            for (;;) {
                const ssize_t n = read(Master_, buf, sizeof buf);
                if (n <= 0) break;
                for (ssize_t i = 0; i < n; ++i) OnByte(buf[i], out);
            }
            // Delayed sends that are due go out after this turn's replies, in the order they were
            // queued.
            const int64_t now = NowMs();
            for (auto it = Later_.begin(); it != Later_.end();) {
                if (it->DueMs <= now) {
                    out.insert(out.end(), it->Bytes.begin(), it->Bytes.end());
                    it = Later_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Writing happens outside the lock, so the test thread is not held up while the terminal
        // takes the bytes.
        if (!out.empty()) Write(out);
    }
}

}  // namespace kuv::test
