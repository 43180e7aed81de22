// TKuvDevice: the one serial port of a protocol object.
//
// Opens the port 8N1 at the configured speed, derives every read and write
// time-out from one read interval t, reads and writes raw bytes, drives DTR
// and RTS, and reports failures as bits of the protocol object's error flag
// word. The ECU line is half-duplex and echoes every byte the PC sends; the
// device leaves the echo to the link layer but clears both queues before
// every write, so a late answer or a stale echo never mixes into the next
// exchange.
//
// Time-outs derived from t (ms, integer division):
//   read interval between two bytes      t
//   read total                           t/2 per byte + 2t
//   write total                          t/2 per byte + t/2
//   first byte of ReadBytes with P != 0  t/2 + P
// With t = 100 a read of n bytes gives up after 50n + 200 ms, or when 100 ms
// pass between two bytes.
#pragma once

#include "ProtoKuv/SerialPort.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kuv::proto {

inline constexpr int kDefaultReadIntervalMs = 100;  // base of all serial time-outs
inline constexpr int kMaxReadIntervalMs = 9999;
inline constexpr int kDefaultBaudRate = 38400;
inline constexpr int kMinBaudRate = 1200;
inline constexpr int kMaxBaudRate = 115200;
inline constexpr int kMaxPortIndex = 255;           // COM256
inline constexpr int kDriverQueueBytes = 4096;

class TKuvDevice {
public:
    // Port index outside 0..255 becomes 0 (COM1), baud rate outside
    // 1200..115200 becomes 38400. Sets *errorWord to 0.
    TKuvDevice(int portIndex, int baudRate, int dtrControl, int rtsControl, int32_t* errorWord);
    // Same, over a given port implementation (tests).
    TKuvDevice(int portIndex, int baudRate, int dtrControl, int rtsControl, int32_t* errorWord,
               std::unique_ptr<TSerialPort> port);
    ~TKuvDevice();
    TKuvDevice(const TKuvDevice&) = delete;
    TKuvDevice& operator=(const TKuvDevice&) = delete;

    int GetComPort() const { return PortIndex; }
    // Changes the index only while closed and within 0..255; returns the index in force.
    int SetComPort(int port);
    int GetBaudRate() const { return BaudRate; }
    // -1 when outside 1200..115200, or when the open port refuses the speed
    // (the port is then closed). Otherwise the new rate.
    int SetBaudRate(int baud);
    void SetDtrControl(int mode);  // 1, 2; anything else 0. Next open.
    void SetRtsControl(int mode);  // 1, 2, 3; anything else 0. Next open.
    // Stores t when 0 <= ms < 10000. While open, applies the base time-outs
    // and returns whether the port took them; while closed returns true.
    bool SetReadInterval(int ms);
    int GetReadInterval() const { return ReadInterval; }
    int GetDtrControl() const { return DtrControl; }
    int GetRtsControl() const { return RtsControl; }
    // Opens and configures the port. On failure efPortFailed is set and
    // PortError() keeps the system's reason, until the next open.
    bool OpenPort();
    const TPortError& PortError() const { return PortError_; }
    void ClosePort();
    bool IsPortOpen() const { return Open; }
    // Reads `count` bytes; the first waits t/2 + P when P != 0. The buffer is
    // zero-filled first, so a short read leaves the bytes read followed by
    // zeros, sets efShortTransfer and returns false.
    bool ReadBytes(uint8_t* buffer, int count, int firstByteTimeoutMs);
    // Purges both queues, then writes. efWriteFailed when the system refuses,
    // efShortTransfer when fewer bytes went out.
    bool WriteBytes(const uint8_t* buffer, int count);
    int GetInputCount();
    bool SetDtr(bool on);
    bool SetRts(bool on);
    bool GetCts();

private:
    TSerialTimeouts BaseTimeouts() const;
    bool Blocked() const;  // efShortTransfer or efNoAnswer: the exchange is over
    void SetError(int32_t bits) { *ErrorWord |= bits; }

    int PortIndex;
    int BaudRate;
    int ReadInterval = kDefaultReadIntervalMs;
    int32_t* ErrorWord;
    bool Open = false;
    int DtrControl = 0;
    int RtsControl = 0;
    bool DtrState = false;
    bool RtsState = false;
    std::unique_ptr<TSerialPort> Port;
    TSerialTimeouts SavedTimeouts;
    TPortError PortError_;
};

// A failed open for the installer: "<device>: in use by another program
// (<the system's words>)", and so on for each kind of failure.
std::string PortErrorText(const TPortError& error);

}  // namespace kuv::proto
