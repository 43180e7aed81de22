/*
 * Provides the simulator's line on POSIX as a pseudo-terminal. The unit reads and writes the
 * master side without blocking, and a self-pipe lets another thread cut a waiting Read short. Open
 * makes a fresh terminal each time, so Close then Open gives the PC a new slave path. Close drops
 * both descriptors, which the PC sees as the cable being pulled. Read and Write go through poll on
 * the master, and port links are symbolic links that the unit makes and removes.
 */
#include "tools/ecusim/SimPort.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kuv::ecusim {

namespace {

// How long a write may wait for the PC to drain its input queue.
constexpr int kWriteStallMs = 1000;

// Reads errno when it is called, so each caller builds the message before any close that could
// change errno.
std::string SystemError(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// cfmakeraw turns off echo, line editing and signal characters, so every byte passes through
// unchanged in both directions.
bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

class TSimPortPosix final : public TSimPort {
public:
    // Both pipe ends are non-blocking, so Wake never stalls on a full pipe and DrainWake's loop
    // ends once the pipe is empty. Without a pipe both ends stay -1 and Wake does nothing.
    TSimPortPosix() {
        if (pipe(wake_) == 0) {
            for (int fd : wake_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        } else {
            wake_[0] = wake_[1] = -1;
        }
    }
    ~TSimPortPosix() override {
        Close();
        for (int fd : wake_)
            if (fd >= 0) close(fd);
    }

    // Any earlier terminal is closed first. On each failure the descriptors opened so far are
    // closed and the port stays closed.
    bool Open(const std::string&, std::string& error) override {
        Close();
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0) {
            error = SystemError("posix_openpt");
            return false;
        }
        char name[128] = {};
        if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
            error = SystemError("grantpt/unlockpt/ptsname");
            close(master);
            return false;
        }
        // Our own slave descriptor keeps the line alive between the PC's
        // opens; raw mode, so the terminal itself neither echoes nor edits.
        int slave = open(name, O_RDWR | O_NOCTTY);
        if (slave < 0 || !MakeRaw(slave) || !MakeRaw(master)) {
            error = SystemError("open/raw slave");
            if (slave >= 0) close(slave);
            close(master);
            return false;
        }
        // With the master non-blocking, Read and Write see EAGAIN instead of hanging; Write then
        // waits for room with poll.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        master_ = master;
        slave_ = slave;
        path_ = name;
        return true;
    }

    void Close() override {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
        slave_ = master_ = -1;
        path_.clear();
    }

    bool IsOpen() const override { return master_ >= 0; }
    std::string PeerPath() const override { return path_; }

    // poll ignores a negative descriptor, so without a wake pipe the unplugged wait simply lasts
    // timeoutMs.
    int Read(uint8_t* buffer, int capacity, int timeoutMs) override {
        if (master_ < 0) {  // unplugged: only a wake-up ends the wait
            pollfd w{wake_[0], POLLIN, 0};
            poll(&w, 1, timeoutMs);
            DrainWake();
            return 0;
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int n = poll(fds, 2, timeoutMs);
        // An interrupted poll counts as a time-out, so the caller just tries again.
        if (n < 0) return errno == EINTR ? 0 : -1;
        // Emptying the pipe here keeps a stale wake-up from ending the next wait at once.
        if (fds[1].revents) DrainWake();
        if (fds[0].revents & POLLIN) {
            const ssize_t got = read(master_, buffer, size_t(capacity));
            if (got > 0) return int(got);
            // A read of 0 bytes (end of file) or any other error counts as a failed line.
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
            return -1;
        }
        // A hang-up without readable data gives 0, so the port stays in use.
        if (fds[0].revents & (POLLERR | POLLNVAL)) return -1;
        return 0;
    }

    // Loops over partial writes. A write returning 0, an error other than EINTR or EAGAIN, or a
    // queue that stays full for kWriteStallMs makes it return false, possibly with part of the
    // data already sent.
    bool Write(const uint8_t* data, int count) override {
        int done = 0;
        while (done < count) {
            const ssize_t n = write(master_, data + done, size_t(count - done));
            if (n > 0) {
                done += int(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{master_, POLLOUT, 0};
                if (poll(&p, 1, kWriteStallMs) <= 0) return false;
                continue;
            }
            return false;
        }
        return true;
    }

    // If the pipe is full this write fails, but the bytes already in the pipe wake the poll
    // anyway, so the result is ignored.
    void Wake() override {
        if (wake_[1] < 0) return;
        const uint8_t b = 1;
        [[maybe_unused]] ssize_t n = write(wake_[1], &b, 1);
    }

    // lstat looks at the link itself, so a link whose target is gone is still replaced. Only the
    // last directory level is made, and its result is unchecked: for "/tmp/ports/COM1" it makes
    // "/tmp/ports", and a link directly under the root gets no parent made.
    bool MakeLink(const std::string& link, const std::string& target, std::string& error) override {
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = link + " exists and is not a port link";
                return false;
            }
            unlink(link.c_str());
        }
        const auto slash = link.find_last_of('/');
        if (slash != std::string::npos && slash > 0) mkdir(link.substr(0, slash).c_str(), 0755);
        if (symlink(target.c_str(), link.c_str()) != 0) {
            error = SystemError("symlink");
            return false;
        }
        return true;
    }

    // Leaves anything that is not a symbolic link in place.
    void RemoveLink(const std::string& link) override {
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
    }

private:
    void DrainWake() {
        uint8_t buf[64];
        while (read(wake_[0], buf, sizeof buf) > 0) {
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
};

}  // namespace

std::unique_ptr<TSimPort> TSimPort::Create() { return std::make_unique<TSimPortPosix>(); }

// The default timer slack lets a sleep end up to 50 us late.
void TSimPort::PreciseTimers() { prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0); }

}  // namespace kuv::ecusim
