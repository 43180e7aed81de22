// TProtoKUV: the protocol object behind the library's factory, the one
// implementation of the sixty-slot interface. Its members live in one file
// per layer:
//   KuvProtocol.cpp       construction, the serial device's slots, owner services
//   LinkLayer.h/.cpp      frames, checksum, echo check, answers, the exchange rule
//   CommandSet.h/.cpp     connection, identity and item commands
//   PortScan.cpp          port scans and finders
//   FirmwareDownload.h/.cpp  the boot loader's firmware download
// The serial device (KuvDevice.h) does the port I/O.
#pragma once

#include "ProtoKuv/CommandSet.h"
#include "ProtoKuv/FirmwareDownload.h"
#include "ProtoKuv/KuvDevice.h"
#include "ProtoKuv/LinkLayer.h"
#include "ProtoKuv/ProtoTrace.h"
#include "common/Clock.h"
#include "common/ProtoKuvIntf.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kuv::proto {

inline constexpr int kDefaultAnswerTimeoutMs = 1000;  // wait for the first answer byte
inline constexpr int kDefaultBusyDelayMs = 400;       // pause after a busy answer
inline constexpr int kMaxBusyDelayMs = 10000;
inline constexpr int kDefaultRetries = 5;             // repetitions after the first attempt
inline constexpr int kMaxRetries = 99;
inline constexpr int kMessageTextCount = 6;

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
    // Why the port last failed to open (kind None after a successful open);
    // efPortFailed in the error flags goes with it.
    const TPortError& PortError() const { return Device->PortError(); }
    // The clock of every wait of the object (busy delay, boot-loader
    // pauses, polling); the system's unless a test gives its own.
    void SetClock(TClock& clock) { Clock = &clock; }
    int GetBusyDelay() const { return BusyDelay; }
    // What the object last sent and received (ProtoTrace.h).
    const TProtoTrace& Trace() const { return Trace_; }
    // Every port that exists, one "COMn (device): result" line each: what
    // opening it gives now ("opens", or the system's reason); the object's
    // own open port is not touched.
    std::string PortList();

private:
    enum class TScanMatch { Any, Identity, AnyMode };

    // One request as the command set gives it to the link layer.
    struct TRequest {
        uint8_t Group;                     // function group header, payload length not yet added
        uint8_t Second;                    // command number or data code
        const uint8_t* Payload = nullptr;
        int Length = 0;                    // payload bytes, 0..254
    };
    // What an exchange reads of a positive answer, given its count byte: the
    // number of data bytes that follow it.
    using TDataBytes = std::function<int(int count)>;
    // What an exchange does with the data once the checksum is right: true
    // ends the exchange successfully; false fails the attempt, with the
    // error bit that says why set by the function.
    using TTakeAnswer = std::function<bool(const uint8_t* data, int count)>;

    // --- link layer (LinkLayer.cpp)
    bool Blocked() const;  // efShortTransfer or efNoAnswer: the attempt is over
    void AddToChecksum(uint8_t byte) { Checksum = proto::AddToChecksum(Checksum, byte); }
    // One request: BeginFrame, header, second byte, the extended length when
    // n >= 7, the payload, SendFrame with checksum.
    void SendRequest(const TRequest& request);
    // Sends the request and reads the positive answer's first byte and count
    // byte. True when the answer is positive and nothing went wrong so far.
    bool RequestAnswer(const TRequest& request, int& count);
    // `count` bytes of answer data, added to the checksum. Each is read as
    // ReceiveByte reads it, with a wait of its own (t/2 + 2t): a unit may
    // pause that long before any byte of its answer.
    bool ReceiveData(uint8_t* data, int count);
    // The one exchange of every command but Disconnect: request, positive
    // answer, count, `dataBytes(count)` data bytes, checksum, then `take`;
    // a failed attempt is repeated or ends the connection as ShouldRetry
    // says. A payload that cannot be framed fails with efShortTransfer and
    // sends nothing.
    bool Exchange(const TRequest& request, const TDataBytes& dataBytes, const TTakeAnswer& take);
    // Exchange whose answer carries no data (writes, connect).
    bool PlainExchange(const TRequest& request);
    bool ShouldRetry(int& attempt);
    void DropConnection();
    void Notify(intptr_t lParam);

    // The port opened or closed, with the event in the trace. A failed open
    // of an index that names no port is traced only when `traceMissing`.
    bool OpenDevice(bool traceMissing = true);
    void CloseDevice();
    // The end of one attempt of an exchange, in the trace.
    void EndAttempt() { Trace_.EndAttempt(Clock->NowMs(), ErrorFlags); }

    // --- command set (CommandSet.cpp)
    bool Connected() const;  // port open and connection established
    // Opens the port for a command or a scan. A port that does not open is
    // reported to the owner with its reason (WM_PROTO_PORT_ERROR); one that
    // does not exist at all only when `reportMissing` (a scan over a range
    // expects those).
    bool OpenReporting(bool reportMissing = true);
    bool ReadValues(int32_t descriptor, uint8_t group, const uint8_t* payload, int length, int* values);
    bool WriteValues(int32_t descriptor, uint8_t group, std::vector<uint8_t> payload);
    bool IdentityExchange(TKuvIdentity* identity);
    // Exchange whose answer holds one status byte (boot status, erase).
    bool StatusExchange(uint8_t command, uint8_t& status);

    // --- port scans (PortScan.cpp)
    bool ScanRange(TKuvIdentity* identity, int first, int last, TScanMatch match);
    // The ports of first..last that answer the identity question, asked
    // at once, in ascending order.
    std::vector<int> AnsweringPorts(int first, int last);
    bool AcceptBootLoader(bool pauseOnWait);

    // --- firmware download (FirmwareDownload.cpp)
    bool EnterBootLoader(int bootCode);
    int EraseFirmware();
    bool BootHandshake();
    // One record line of `length` characters; S0 records and blank lines
    // are not sent and count as taken.
    bool SendRecord(const char* line, int length);
    int FinishDownload(int result, bool savedQuiet);

    // state, in the order the owner documents it
    std::unique_ptr<TKuvDevice> Device;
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
    TClock* Clock;  // of every wait
    TProtoTrace Trace_;
    std::vector<uint8_t> DirectFrame;  // direct mode: the bytes of the frame sent so far
    // Opens further ports for the scan that asks them at once; empty for an
    // object made on a given port (tests), which scans port after port.
    std::function<std::unique_ptr<TSerialPort>()> PortFactory;
};

}  // namespace kuv::proto
