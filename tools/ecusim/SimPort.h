// The simulator's end of the serial line.
//
// POSIX: a pseudo-terminal; the unit holds the master side, the PC opens the
// slave path like any serial port. The unit also keeps one descriptor of the
// slave open itself, so the line stays up while the PC closes and reopens its
// port. Windows: one end of a virtual null-modem pair, named in the options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kuv::ecusim {

class TSimPort {
public:
    virtual ~TSimPort() = default;

    // `portName`: Windows only, the COM port this unit serves; ignored on
    // POSIX, where a new pseudo-terminal is made. False with the system's
    // reason in `error`.
    virtual bool Open(const std::string& portName, std::string& error) = 0;
    // The cable is pulled: the PC's open port sees a hang-up.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The path the PC opens ("/dev/pts/N"), or the peer's name on Windows.
    virtual std::string PeerPath() const = 0;

    // Waits up to timeoutMs for bytes from the PC. Returns the count read,
    // 0 on time-out or Wake(), -1 when the line failed.
    virtual int Read(uint8_t* buffer, int capacity, int timeoutMs) = 0;
    // Sends bytes to the PC; false when the line failed or stayed full.
    virtual bool Write(const uint8_t* data, int count) = 0;
    // Makes a waiting Read return at once (callable from any thread).
    virtual void Wake() = 0;

    // Port links: `link` becomes a symbolic link to `target`, replacing an
    // older link (never a plain file). False with the reason in `error`.
    virtual bool MakeLink(const std::string& link, const std::string& target, std::string& error) = 0;
    virtual void RemoveLink(const std::string& link) = 0;

    static std::unique_ptr<TSimPort> Create();
    // Asks the system to wake the calling thread as close to its timers as
    // it can, so that paced bytes leave on time.
    static void PreciseTimers();
};

}  // namespace kuv::ecusim
