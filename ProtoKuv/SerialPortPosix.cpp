// Serial port on a POSIX terminal device: termios raw mode, the COMMTIMEOUTS
// read and write rules reproduced with poll(), modem lines through ioctl.
#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kuv::proto {

namespace {

using Clock = std::chrono::steady_clock;

speed_t SpeedOf(int baud, bool& known) {
    known = true;
    switch (baud) {
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: known = false; return B0;
    }
}

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

class TSerialPortPosix final : public TSerialPort {
public:
    ~TSerialPortPosix() override { Close(); }

    bool Open(int portIndex) override {
        Close();
        const std::string name = SerialDeviceName(portIndex);
        if (name.empty()) return false;
        const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        // Exclusive use, as a COM port is: a second opener (another object or
        // program that locks as we do) is turned away.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !::isatty(fd)) {
            ::close(fd);
            return false;
        }
        Fd = fd;
        Timeouts = {};
        return true;
    }

    bool Configure(int baud, int dtrControl, int rtsControl) override {
        termios tio {};
        if (::tcgetattr(Fd, &tio) != 0) return false;
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CREAD | CLOCAL;
        // RTS handshake is the only flow control termios knows; DTR handshake
        // and RTS toggle have no equivalent and leave the lines to us.
        if (rtsControl == 2) tio.c_cflag |= CRTSCTS;
        (void)dtrControl;
        tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        bool known = false;
        const speed_t speed = SpeedOf(baud, known);
        if (!known) return false;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        return ::tcsetattr(Fd, TCSANOW, &tio) == 0;
    }

    bool SetBaudRate(int baud) override {
        termios tio {};
        bool known = false;
        const speed_t speed = SpeedOf(baud, known);
        if (!known || ::tcgetattr(Fd, &tio) != 0) return false;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        return ::tcsetattr(Fd, TCSANOW, &tio) == 0;
    }

    bool GetTimeouts(TSerialTimeouts& timeouts) override {
        if (Fd < 0) return false;
        timeouts = Timeouts;
        return true;
    }

    bool SetTimeouts(const TSerialTimeouts& timeouts) override {
        if (Fd < 0) return false;
        Timeouts = timeouts;
        return true;
    }

    void SetQueueSizes(int, int) override {}

    // Bytes are taken as they arrive; the read ends when all are there, when
    // the total time-out runs out, or when the interval time-out passes after
    // a byte without the next one.
    int Read(uint8_t* buffer, int count) override {
        if (Fd < 0) return -1;
        if (count <= 0) return 0;
        const TSerialTimeouts& t = Timeouts;
        const bool totalUsed = t.ReadTotalMultiplierMs != 0 || t.ReadTotalConstantMs != 0;
        const bool intervalUsed = t.ReadIntervalMs != 0;
        const auto start = Clock::now();
        const auto totalDeadline =
            start + std::chrono::milliseconds(int64_t(t.ReadTotalMultiplierMs) * count + t.ReadTotalConstantMs);
        Clock::time_point lastByte {};
        int got = 0;
        bool hungUp = false;
        while (got < count) {
            const ssize_t n = ::read(Fd, buffer + got, size_t(count - got));
            if (n > 0) {
                got += int(n);
                lastByte = Clock::now();
                continue;
            }
            // The other end went away (a pulled cable) and what it left is
            // read: no more bytes will come.
            if (hungUp) break;
            // Raw mode with VMIN = VTIME = 0: 0 means nothing is waiting now.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return got > 0 ? got : (errno == EIO ? 0 : -1);
            int wait = -1;
            if (totalUsed) wait = MsLeft(totalDeadline);
            if (intervalUsed && got > 0) {
                const int gap = MsLeft(lastByte + std::chrono::milliseconds(t.ReadIntervalMs));
                wait = wait < 0 ? gap : std::min(wait, gap);
            }
            if (wait == 0) break;
            pollfd p {Fd, POLLIN, 0};
            const int r = ::poll(&p, 1, wait);
            if (r < 0 && errno != EINTR) break;
            if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) hungUp = true;
        }
        return got;
    }

    int Write(const uint8_t* buffer, int count) override {
        if (Fd < 0) return -1;
        const TSerialTimeouts& t = Timeouts;
        const bool totalUsed = t.WriteTotalMultiplierMs != 0 || t.WriteTotalConstantMs != 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(t.WriteTotalMultiplierMs) * count +
                                                                      t.WriteTotalConstantMs);
        int done = 0;
        while (done < count) {
            const ssize_t n = ::write(Fd, buffer + done, size_t(count - done));
            if (n > 0) {
                done += int(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return done > 0 ? done : -1;
            const int wait = totalUsed ? MsLeft(deadline) : -1;
            if (wait == 0) break;
            pollfd p {Fd, POLLOUT, 0};
            if (::poll(&p, 1, wait) <= 0 && errno != EINTR) break;
        }
        return done;
    }

    bool Purge() override { return Fd >= 0 && ::tcflush(Fd, TCIOFLUSH) == 0; }

    bool SetDtr(bool on) override { return SetLine(TIOCM_DTR, on); }
    bool SetRts(bool on) override { return SetLine(TIOCM_RTS, on); }

    bool GetCts(bool& on) override {
        int bits = 0;
        if (Fd < 0 || ::ioctl(Fd, TIOCMGET, &bits) != 0) return false;
        on = (bits & TIOCM_CTS) != 0;
        return true;
    }

    int InputCount() override {
        int n = 0;
        if (Fd < 0 || ::ioctl(Fd, FIONREAD, &n) != 0) return -1;
        return n;
    }

    void Close() override {
        if (Fd >= 0) ::close(Fd);  // also drops the lock
        Fd = -1;
    }

    bool IsOpen() const override { return Fd >= 0; }

private:
    // A pseudo-terminal has no modem lines: the ioctl fails (ENOTTY/EINVAL)
    // and the line counts as not available.
    bool SetLine(int bit, bool on) {
        if (Fd < 0) return false;
        return ::ioctl(Fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
    }

    int Fd = -1;
    TSerialTimeouts Timeouts;  // kept here: a terminal has no COMMTIMEOUTS of its own
};

// Numeric suffixes of the entries of /dev named <prefix><digits>, ascending.
std::vector<int> DeviceNumbers(const std::string& prefix) {
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.push_back(std::stoi(digits));
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

// Which device is COMn (port index n - 1) on this machine:
//  - With the environment variable KUV_PORT_DIR set, COMn is the entry named
//    "COMn" in that folder (normally a symbolic link to a serial device or a
//    pseudo-terminal); a missing entry is a port that does not exist.
//  - Otherwise the machine's serial devices are numbered in a fixed order:
//    /dev/ttyUSB* in numeric order, then /dev/ttyACM*, then /dev/ttyS*; port
//    index 0 is the first that exists.
std::string SerialDeviceName(int portIndex) {
    if (portIndex < 0) return {};
    if (const char* dir = std::getenv("KUV_PORT_DIR"); dir && *dir) {
        std::string path = dir;
        if (path.back() != '/') path += '/';
        return path + "COM" + std::to_string(portIndex + 1);
    }
    int index = portIndex;
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        const std::vector<int> numbers = DeviceNumbers(prefix);
        if (index < int(numbers.size())) return "/dev/" + std::string(prefix) + std::to_string(numbers[size_t(index)]);
        index -= int(numbers.size());
    }
    return {};
}

std::unique_ptr<TSerialPort> CreateSerialPort() { return std::make_unique<TSerialPortPosix>(); }

}  // namespace kuv::proto
