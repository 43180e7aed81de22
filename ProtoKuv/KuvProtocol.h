// TProtoKUV: the protocol object behind the library's factory. Link layer
// (frames, checksum, echo check, answers, retries) and the ECU command set.
//
// Request frame, PC to ECU:
//   0       header: bits 7-3 function group, bits 2-0 payload length L
//           (L = n when n <= 6, 7 when n >= 7)
//   1       command number (group 0) or data code
//   2       extended length, only when L = 7: n + 1
//   2|3..   payload, n <= 254 bytes; 16-bit values low byte first
//   last    checksum: sum of all preceding bytes, modulo 256
// The line is half-duplex and echoes every byte the PC sends, so the echo of
// the whole frame is read back and compared before the answer.
//
// Function groups: 0x00 system command, 0x08 read one value, 0x10 write one
// value, 0x28 read array form, 0x30 write array form, 0x48 read raw block.
//
// Answer, ECU to PC (checksum = sum of the answer's bytes before it):
//   0x53 'S'  positive  0x53, count c, c data bytes, checksum
//   0x96      busy      0x96, one byte, checksum           (repeat after a pause)
//   0xCA      negative  0xCA, one byte, reason, checksum   (reason & 0x10: refused)
//
// System commands (header, command, payload):
//   connect      01 00 3A   answer count 0
//   disconnect   00 01      answer count 0
//   identity     00 02      answer 4 or 6 identity bytes
//   erase        00 09      answer one status byte (firmware download)
//   boot status  00 0B      answer one status byte, 0xAC / 0xF0 = may connect
//   restart      01 12 00   answer up to 5 bytes (through ExecuteCommand)
//
// Item commands (descriptor D: code bits 0-7, A = array 0x100, W = words
// 0x200, N = count bits 12-19; B = N or 2N data bytes):
//   ReadItem          08 (28 with A)  code
//   ReadItemIndexed   09 (29 with A)  code index
//   ReadItemCell      0A              code row column
//   ReadBlock         48              code
//   WriteItem         11 (12 with W)  code value
//   WriteItemElement  12 (13 with W)  code index value
//   WriteItemCell     13 (14 with W)  code row column value
//   WriteItemArray    30+min(B,7)     code [B+1] values
//   WriteItemRow      30+min(B+1,7)   code [B+2] row values
#pragma once

#include "KuvDevice.h"
#include "common/Clock.h"
#include "common/ProtoKuvIntf.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kuv::proto {

inline constexpr int kFrameBufferBytes = 260;       // transmit and receive buffers
inline constexpr int kMaxPayloadBytes = 254;        // the extended length is one byte
inline constexpr int kDefaultAnswerTimeoutMs = 1000;  // wait for the first answer byte
inline constexpr int kDefaultProgramTimeoutMs = 8000;  // answer time-out of the erase command
inline constexpr int kDefaultBusyDelayMs = 400;     // pause after a busy answer
inline constexpr int kMaxBusyDelayMs = 10000;
inline constexpr int kDefaultRetries = 5;           // repetitions after the first attempt
inline constexpr int kMaxRetries = 99;
inline constexpr int kMessageTextCount = 6;
inline constexpr int kReadyPollMs = 500;            // WaitForItemReady polling period
inline constexpr int kBootStatusWaitMs = 10000;     // unit in boot loader reporting 0xF0
inline constexpr int kProgramFailed = -1;           // ProgramFirmware: unit not in boot loader

// First bytes of an answer.
inline constexpr uint8_t kAnswerPositive = 0x53;
inline constexpr uint8_t kAnswerBusy = 0x96;
inline constexpr uint8_t kAnswerNegative = 0xCA;
inline constexpr uint8_t kReasonRefused = 0x10;     // negative reason: will not serve this request

// System command numbers.
inline constexpr uint8_t kCmdConnect = 0x00;
inline constexpr uint8_t kCmdDisconnect = 0x01;
inline constexpr uint8_t kCmdIdentity = 0x02;
inline constexpr uint8_t kCmdErase = 0x09;
inline constexpr uint8_t kCmdBootStatus = 0x0B;
inline constexpr uint8_t kCmdRestart = 0x12;
inline constexpr uint8_t kConnectKey = 0x3A;        // payload of the connect command
inline constexpr uint8_t kBootStatusReady = 0xAC;   // boot loader: may connect
inline constexpr uint8_t kBootStatusWait = 0xF0;    // boot loader: may connect after a pause
inline constexpr int kItemReady = 0xAC;             // WaitForItemReady: the ready value
inline constexpr int kIdentityBytes = 4;            // family, program, firmware minor and major
inline constexpr int kLongIdentityBytes = 6;        // also the boot loader's application, one more byte

// Function group headers (payload length added).
inline constexpr uint8_t kGroupSystem = 0x00;
inline constexpr uint8_t kGroupReadValue = 0x08;
inline constexpr uint8_t kGroupWriteValue = 0x10;
inline constexpr uint8_t kGroupReadArray = 0x28;
inline constexpr uint8_t kGroupWriteArray = 0x30;
inline constexpr uint8_t kGroupReadBlock = 0x48;

class TProtoKUV final : public kuv::TProtoKuv {
public:
    TProtoKUV();
    // Over a given port implementation and clock (tests).
    explicit TProtoKUV(std::unique_ptr<TSerialPort> port, TClock& clock = SystemClock());
    ~TProtoKUV() override;  // closes the port, sends nothing

    // serial device (slots 0-16), forwarded to the device
    int GetComPort() override;
    int SetComPort(int port) override;
    int GetBaudRate() override;
    int SetBaudRate(int baud) override;
    void SetDtrControl(int mode) override;
    void SetRtsControl(int mode) override;
    bool SetReadInterval(int ms) override;
    int GetReadInterval() override;
    bool OpenPort() override;
    void ClosePort() override;
    bool IsPortOpen() override;
    bool ReadBytes(uint8_t* buffer, int count, int firstByteTimeoutMs) override;
    bool WriteBytes(const uint8_t* buffer, int count) override;
    int GetInputCount() override;
    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;
    bool GetCts() override;

    // owner services (slots 17-27)
    void SetNotifyWindow(TNotifyTarget* target) override;
    void SetMessageText(const char* text, int index) override;
    void SuspendAutoDisconnect() override;
    void ResumeAutoDisconnect() override;
    void SetAnswerTimeout(int ms) override;
    int GetAnswerTimeout() override;
    void SetDirectMode() override;
    void SetBufferedMode() override;
    void SetBusyDelay(int ms) override;
    void SetRetries(int n) override;
    int GetRetries() override;

    // link primitives (slots 28-35)
    uint8_t ReceiveByte(int firstByteTimeoutMs) override;
    uint16_t ReceiveWord(int firstByteTimeoutMs) override;
    void BeginFrame() override;
    bool PutByte(uint8_t value) override;
    bool PutWord(uint16_t value) override;
    bool SendFrame(bool appendChecksum) override;
    bool CheckChecksum() override;
    bool ReceiveAck() override;

    // command set (slots 36-56)
    bool ReadIdentity(TKuvIdentity& identity) override;
    bool Connect() override;
    void Disconnect() override;
    bool ExecuteCommand(uint8_t command, uint8_t* buffer, int* length, int capacity) override;
    bool ReadItem(int32_t descriptor, int* values) override;
    bool ReadItemIndexed(int32_t descriptor, int* values, int index) override;
    bool ReadBlock(uint8_t code, uint8_t* buffer, int* length) override;
    bool ReadItemCell(int32_t descriptor, int* value, int row, int column) override;
    bool WriteItem(int32_t descriptor, int value) override;
    bool WriteItemArray(int32_t descriptor, const int* values) override;
    bool WriteItemElement(int32_t descriptor, int index, int value) override;
    bool WriteItemCell(int32_t descriptor, int row, int column, int value) override;
    bool WriteItemRow(int32_t descriptor, const int* values, int row) override;
    bool ScanAllPorts(TKuvIdentity& identity) override;
    bool ScanPorts(TKuvIdentity& identity, int first, int last) override;
    bool FindDevice(TKuvIdentity& identity) override;
    bool FindDeviceAnyMode() override;
    bool ConnectAnyMode() override;
    bool IsConnected() override;
    int GetErrorFlags() override;
    bool WaitForItemReady(int32_t descriptor, int timeoutMs) override;

    // firmware download (slots 57-59)
    int GetProgramTimeout() override;
    void SetProgramTimeout(int ms) override;
    int ProgramFirmware(const char* source, bool sourceInMemory, int bootCode, int reserved,
                        bool scanPorts) override;

    // Not part of the interface: the replaceable message texts (8-bit
    // Windows-1252 characters, as handed to SetMessageText).
    const std::string& MessageText(int index) const { return MessageTexts[size_t(index)]; }
    bool IsQuiet() const { return Quiet; }
    // The clock of every wait of the object (busy delay, boot-loader
    // pauses, polling); the system's unless a test gives its own.
    void SetClock(TClock& clock) { Clock = &clock; }
    int GetBusyDelay() const { return BusyDelay; }

private:
    enum class TScanMatch { Any, Identity, AnyMode };

    bool Blocked() const;
    bool Connected() const;  // port open and connection established
    void Notify(intptr_t lParam);
    // One request: BeginFrame, header (group + min(n, 7)), second byte, the
    // extended length when n >= 7, the payload, SendFrame with checksum.
    void SendRequest(uint8_t group, uint8_t second, const uint8_t* payload, int length);
    // Sends the request and reads the positive answer's first byte and count
    // byte. True when the answer is positive and nothing went wrong so far.
    bool RequestAnswer(uint8_t group, uint8_t second, const uint8_t* payload, int length, int& count);
    // `count` bytes of answer data, added to the checksum. Each is read as
    // ReceiveByte reads it, with a wait of its own (t/2 + 2t): a unit may
    // pause that long before any byte of its answer.
    bool ReceiveData(uint8_t* data, int count);
    bool ShouldRetry(int& attempt);
    // Exchange with a count-0 answer (writes, connect, disconnect) under the retry rule.
    bool PlainExchange(uint8_t group, uint8_t second, const uint8_t* payload, int length);
    // Exchange whose answer holds one status byte (boot status, erase).
    bool StatusExchange(uint8_t command, uint8_t& status);
    bool ReadValues(int32_t descriptor, uint8_t group, const uint8_t* payload, int length, int* values);
    bool IdentityExchange(TKuvIdentity* identity);
    bool ScanRange(TKuvIdentity* identity, int first, int last, TScanMatch match);
    bool AcceptBootLoader(bool pauseOnWait);
    void DropConnection();

    // state, in the order the owner documents it
    std::unique_ptr<TKuvDevice> Device;
    TClock* Clock;
    int32_t ErrorFlags = 0;
    uint8_t Checksum = 0;
    std::array<uint8_t, kFrameBufferBytes> TxBuffer {};
    std::array<uint8_t, kFrameBufferBytes> RxBuffer {};
    int TxLength = 0;
    int AnswerTimeout = kDefaultAnswerTimeoutMs;
    int ProgramTimeout = kDefaultProgramTimeoutMs;
    int BusyDelay = kDefaultBusyDelayMs;
    int Retries = kDefaultRetries;
    bool Buffered = true;
    TNotifyTarget* NotifyTarget = nullptr;
    bool Programming = false;
    bool ScanForDownload = false;
    bool Quiet = false;
    std::array<std::string, kMessageTextCount> MessageTexts;
    bool ConnectedFlag = false;
    bool Connecting = false;
};

}  // namespace kuv::proto
