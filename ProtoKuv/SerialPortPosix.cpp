// Serial port on a POSIX terminal device: termios raw mode, the COMMTIMEOUTS
// read and write rules reproduced with poll(), modem lines through ioctl.
#include "ProtoKuv/SerialPort.h"
#include "ProtoKuv/SerialPortNames.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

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
        if (name.empty()) return Fail(TPortFailure::NoSuchPort, name, "no serial device has this number");
        const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return Fail(KindOf(errno), name, std::strerror(errno));
        // Exclusive use, as a COM port is: a second opener (another object or
        // program that locks as we do) is turned away.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool terminal = locked && ::isatty(fd);
        if (!terminal) {
            ::close(fd);
            if (!locked) return Fail(TPortFailure::Busy, name, std::strerror(EBUSY));
            return Fail(TPortFailure::Other, name, "not a serial device");
        }
        Fd = fd;
        Timeouts = {};
        Error = {TPortFailure::None, name, {}};
        return true;
    }

    bool Configure(int baud, int dtrControl, int rtsControl) override {
        termios tio {};
        if (::tcgetattr(Fd, &tio) != 0) return ConfigureFailed(std::strerror(errno));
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
        if (!known) return ConfigureFailed("the speed " + std::to_string(baud) + " is not supported");
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        if (::tcsetattr(Fd, TCSANOW, &tio) != 0) return ConfigureFailed(std::strerror(errno));
        return true;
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
    TPortError LastError() const override { return Error; }

private:
    static TPortFailure KindOf(int error) {
        switch (error) {
        case ENOENT: case ENODEV: case ENXIO: return TPortFailure::NoSuchPort;
        case EACCES: case EPERM: return TPortFailure::AccessDenied;
        case EBUSY: return TPortFailure::Busy;
        default: return TPortFailure::Other;
        }
    }

    bool Fail(TPortFailure kind, const std::string& name, const std::string& detail) {
        Error = {kind, name, detail};
        return false;
    }

    bool ConfigureFailed(const std::string& detail) { return Fail(TPortFailure::Other, Error.Device, detail); }

    // A pseudo-terminal has no modem lines: the ioctl fails (ENOTTY/EINVAL)
    // and the line counts as not available.
    bool SetLine(int bit, bool on) {
        if (Fd < 0) return false;
        return ::ioctl(Fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
    }

    int Fd = -1;
    TSerialTimeouts Timeouts;  // kept here: a terminal has no COMMTIMEOUTS of its own
    TPortError Error;
};

}  // namespace

std::unique_ptr<TSerialPort> CreateSerialPort() { return std::make_unique<TSerialPortPosix>(); }

}  // namespace kuv::proto
