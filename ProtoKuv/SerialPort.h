// The serial port as the protocol library sees it: a narrow seam over the
// operating system's serial API. TKuvDevice holds all the policy (which
// time-outs, when to purge, which error bits); an implementation only does
// the one system call (or its nearest POSIX equivalent) each operation names.
//
// Time-outs follow the Windows COMMTIMEOUTS model, in milliseconds:
//   read of n bytes  gives up after ReadTotalMultiplier * n + ReadTotalConstant
//                    or, once a byte has arrived, when ReadInterval passes
//                    without the next one (0 = member not used; all three 0 =
//                    wait until all n bytes are there)
//   write of n bytes gives up after WriteTotalMultiplier * n + WriteTotalConstant
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kuv::proto {

// Why the port did not open or take its settings, as far as the system
// says.
enum class TPortFailure {
    None,
    NoSuchPort,    // no device of that name: nothing plugged in, or no driver for it
    Busy,          // another program holds the port
    AccessDenied,  // the system does not let this user have the port
    Other,         // anything else: not a serial device, settings refused, ...
};

struct TPortError {
    TPortFailure Kind = TPortFailure::None;
    std::string Device;  // the system's name of the port; empty when the index names none
    std::string Detail;  // the system's own words for the failure
};

struct TSerialTimeouts {
    int ReadIntervalMs = 0;
    int ReadTotalMultiplierMs = 0;
    int ReadTotalConstantMs = 0;
    int WriteTotalMultiplierMs = 0;
    int WriteTotalConstantMs = 0;
};

class TSerialPort {
public:
    virtual ~TSerialPort() = default;

    // Opens the port with index `portIndex` (0 = COM1, named as
    // SerialPortNames.h says) for exclusive synchronous read and write. False
    // when the port does not exist or is taken; LastError() says which.
    virtual bool Open(int portIndex) = 0;
    // 8 data bits, no parity, 1 stop bit at `baud`; DTR control mode 0 disable,
    // 1 enable, 2 handshake; RTS control mode 0 disable, 1 enable, 2 handshake,
    // 3 toggle. False when the port refuses the settings; LastError() says why.
    virtual bool Configure(int baud, int dtrControl, int rtsControl) = 0;
    // Changes only the line speed of the open port.
    virtual bool SetBaudRate(int baud) = 0;
    virtual bool GetTimeouts(TSerialTimeouts& timeouts) = 0;
    virtual bool SetTimeouts(const TSerialTimeouts& timeouts) = 0;
    // Driver queue sizes; a hint, its result does not matter.
    virtual void SetQueueSizes(int inputBytes, int outputBytes) = 0;
    // Reads up to `count` bytes under the current time-outs. Returns the
    // number read (0..count), -1 when the system refused the read.
    virtual int Read(uint8_t* buffer, int count) = 0;
    // Writes `count` bytes under the write time-outs. Returns the number
    // written, -1 when the system refused the write.
    virtual int Write(const uint8_t* buffer, int count) = 0;
    // Discards everything in both directions: unread input and unsent output.
    virtual bool Purge() = 0;
    // Modem lines. False when the line cannot be driven or read (a
    // pseudo-terminal has no modem lines).
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
    virtual bool GetCts(bool& on) = 0;
    // Bytes waiting in the input queue, -1 on failure.
    virtual int InputCount() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The reason of the last failed Open or Configure; Kind None after a
    // successful Open.
    virtual TPortError LastError() const = 0;
};

// The implementation of this platform (SerialPortPosix.cpp / SerialPortWin32.cpp).
std::unique_ptr<TSerialPort> CreateSerialPort();

}  // namespace kuv::proto
