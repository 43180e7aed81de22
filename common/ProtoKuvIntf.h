// The boundary between the main program and the protocol library.
//
// The main program knows the protocol object only through TProtoKuv: sixty
// pure virtual operations whose declaration order below is the slot order
// both deliverables are built against. It never links the library: it loads
// it by file name and asks for the two C exports named in kCreateExportName
// and kDestroyExportName.
//
// Item descriptor word (int32, built by the data items, passed to every item
// operation):
//   bits 0-7    data code sent to the ECU
//   bit  8      0x100  array form: a vector, or one matrix row
//   bit  9      0x200  16-bit elements, low byte first on the wire (else bytes)
//   bit  10     0x400  signed elements: received values are sign-extended
//   bits 12-19         element count of a vector / columns of a matrix row
//
// Error flag word (GetErrorFlags): cleared at the start of every frame and
// when the port opens; the serial device writes its bits into the same word.
//
// Identity record (6 bytes, ReadIdentity and the scans):
//   0 family code (0x30)   1 running program (0x60 application, 3 boot loader)
//   2 firmware minor       3 firmware major
//   4 application code the boot loader belongs to (6-byte units only)
//   5 further identity byte (6-byte units only)
#pragma once

#include <cstddef>
#include <cstdint>

namespace kuv {

// --- item descriptor word -------------------------------------------------
inline constexpr int32_t kDescArray = 0x100;   // vector, or one matrix row
inline constexpr int32_t kDescWord = 0x200;    // 16-bit elements
inline constexpr int32_t kDescSigned = 0x400;  // sign-extend received values
inline constexpr int kDescCountShift = 12;     // element / column count, 8 bits

constexpr int32_t MakeDescriptor(uint8_t code, bool array, bool word, bool isSigned, int count) {
    return int32_t(code) | (array ? kDescArray : 0) | (word ? kDescWord : 0) |
           (isSigned ? kDescSigned : 0) | ((count & 0xFF) << kDescCountShift);
}
constexpr uint8_t DescCode(int32_t d) { return uint8_t(d & 0xFF); }
constexpr int DescCount(int32_t d) { return (d >> kDescCountShift) & 0xFF; }

// --- error flag word --------------------------------------------------------
enum : int32_t {
    efShortTransfer = 0x01,  // fewer bytes read or written than requested
    efNegative = 0x02,       // negative answer, or unrecognised first answer byte
    efRefused = 0x04,        // negative answer with reason bit 0x10: never retried
    efEcho = 0x08,           // a byte read back differs from the byte sent
    efChecksum = 0x10,       // answer checksum wrong
    efNoAnswer = 0x20,       // no valid first answer byte
    efWriteFailed = 0x80,    // the operating system refused the write
    efBusy = 0x100,          // busy answer (always with efNegative)
    efPortFailed = 0x400,    // opening/configuring the port or a time-out failed
};

// --- identity record --------------------------------------------------------
struct TKuvIdentity {
    uint8_t Family = 0;       // 0x30 for this family
    uint8_t Program = 0;      // 0x60 application, 3 boot loader
    uint8_t FwMinor = 0;
    uint8_t FwMajor = 0;
    uint8_t BootAppCode = 0;  // boot loader only: application it belongs to
    uint8_t Extra = 0;
};
static_assert(sizeof(TKuvIdentity) == 6);

inline constexpr uint8_t kFamilyKuv40 = 0x30;
inline constexpr uint8_t kProgramApplication = 0x60;
inline constexpr uint8_t kProgramBootLoader = 3;

// --- commands and values both sides use -------------------------------------
// Restart (system command 0x12, through ExecuteCommand with one zero data
// byte): the unit keeps what was written and restarts; its answer, up to
// five bytes, means nothing to the PC.
inline constexpr uint8_t kCmdRestart = 0x12;
inline constexpr int kRestartAnswerBytes = 5;
// The ready value: what WaitForItemReady waits for, and the run state (data
// code 2) of a unit ready for work.
inline constexpr int kReadyValue = 0xAC;
// The firmware image marker: the hexadecimal digits of
// "ENCRYPTED_ECU_FILE_V_", which the first line of an image (its first S0
// record) carries, in any letter case. The download refuses an image
// without it; the image files are checked for it before one is sent.
inline constexpr const char* kImageMarker = "454E435259505445445F4543555F46494C455F565F";

// --- notifications ------------------------------------------------------------
// The library reports to its owner through a notification target handed to
// SetNotifyWindow. Post queues a notice for the owner's event loop (handled
// after the running operation returns); Send delivers it before the operation
// continues, so the owner can update a progress bar during long work.
inline constexpr uint32_t WM_PROTO_STATUS = 0x8190;    // wParam error flags or port; lParam 0/1/5
inline constexpr uint32_t WM_PROTO_PROGRESS = 0x8191;  // wParam percent, lParam 0
inline constexpr intptr_t kStatusDisconnected = 0;
inline constexpr intptr_t kStatusConnected = 1;
inline constexpr intptr_t kStatusScanningPort = 5;
// A port did not open, and why (sent): wParam the port index, lParam a
// `const char*` to the reason in the system's words (UTF-8, valid during the
// call), e.g. "/dev/ttyUSB0: in use by another program (Device or resource
// busy)". Sent by the commands that open the port themselves (ReadIdentity,
// Connect, ConnectAnyMode), and by the scans for every port that exists but
// does not open; indexes that name no port at all are normal in a scan over
// a range and reported only by a scan of one port.
inline constexpr uint32_t WM_PROTO_PORT_ERROR = 0x8192;

// A scan over more than one port asks every port of its range at once; with
// this environment variable of the process set to "1" it asks them one
// after the other, for adapters that dislike being opened together.
inline constexpr const char* kSequentialScanVariable = "KUV_SEQUENTIAL_SCAN";

class TNotifyTarget {
public:
    virtual void Post(uint32_t message, intptr_t wParam, intptr_t lParam) = 0;
    virtual intptr_t Send(uint32_t message, intptr_t wParam, intptr_t lParam) = 0;

protected:
    ~TNotifyTarget() = default;
};

// --- the protocol object ------------------------------------------------------
// Reads and connection operations return false when nothing was achieved and
// leave the cause in the error flag word. The five item writes (slots 44-48)
// return true without sending anything while the object is not connected.
class TProtoKuv {
public:
    virtual ~TProtoKuv() = default;  // not one of the sixty slots

    // serial device (slots 0-16)
    virtual int GetComPort() = 0;                                   // 0
    virtual int SetComPort(int port) = 0;                           // 1
    virtual int GetBaudRate() = 0;                                  // 2
    virtual int SetBaudRate(int baud) = 0;                          // 3
    virtual void SetDtrControl(int mode) = 0;                       // 4
    virtual void SetRtsControl(int mode) = 0;                       // 5
    virtual bool SetReadInterval(int ms) = 0;                       // 6
    virtual int GetReadInterval() = 0;                              // 7
    virtual bool OpenPort() = 0;                                    // 8
    virtual void ClosePort() = 0;                                   // 9
    virtual bool IsPortOpen() = 0;                                  // 10
    virtual bool ReadBytes(uint8_t* buffer, int count, int firstByteTimeoutMs) = 0;  // 11
    virtual bool WriteBytes(const uint8_t* buffer, int count) = 0;  // 12
    virtual int GetInputCount() = 0;                                // 13
    virtual bool SetDtr(bool on) = 0;                               // 14
    virtual bool SetRts(bool on) = 0;                               // 15
    virtual bool GetCts() = 0;                                      // 16

    // owner services (slots 17-27)
    virtual void SetNotifyWindow(TNotifyTarget* target) = 0;        // 17
    virtual void SetMessageText(const char* text, int index) = 0;   // 18
    virtual void SuspendAutoDisconnect() = 0;                       // 19
    virtual void ResumeAutoDisconnect() = 0;                        // 20
    virtual void SetAnswerTimeout(int ms) = 0;                      // 21
    virtual int GetAnswerTimeout() = 0;                             // 22
    virtual void SetDirectMode() = 0;                               // 23
    virtual void SetBufferedMode() = 0;                             // 24
    virtual void SetBusyDelay(int ms) = 0;                          // 25
    virtual void SetRetries(int n) = 0;                             // 26
    virtual int GetRetries() = 0;                                   // 27

    // link primitives (slots 28-35)
    virtual uint8_t ReceiveByte(int firstByteTimeoutMs) = 0;        // 28
    virtual uint16_t ReceiveWord(int firstByteTimeoutMs) = 0;       // 29
    virtual void BeginFrame() = 0;                                  // 30
    virtual bool PutByte(uint8_t value) = 0;                        // 31
    virtual bool PutWord(uint16_t value) = 0;                       // 32
    virtual bool SendFrame(bool appendChecksum) = 0;                // 33
    virtual bool CheckChecksum() = 0;                               // 34
    virtual bool ReceiveAck() = 0;                                  // 35

    // command set (slots 36-56)
    virtual bool ReadIdentity(TKuvIdentity& identity) = 0;         // 36
    virtual bool Connect() = 0;                                     // 37
    virtual void Disconnect() = 0;                                  // 38
    virtual bool ExecuteCommand(uint8_t command, uint8_t* buffer, int* length, int capacity) = 0;  // 39
    virtual bool ReadItem(int32_t descriptor, int* values) = 0;     // 40
    virtual bool ReadItemIndexed(int32_t descriptor, int* values, int index) = 0;  // 41
    virtual bool ReadBlock(uint8_t code, uint8_t* buffer, int* length) = 0;       // 42
    virtual bool ReadItemCell(int32_t descriptor, int* value, int row, int column) = 0;  // 43
    virtual bool WriteItem(int32_t descriptor, int value) = 0;      // 44
    virtual bool WriteItemArray(int32_t descriptor, const int* values) = 0;        // 45
    virtual bool WriteItemElement(int32_t descriptor, int index, int value) = 0;   // 46
    virtual bool WriteItemCell(int32_t descriptor, int row, int column, int value) = 0;  // 47
    virtual bool WriteItemRow(int32_t descriptor, const int* values, int row) = 0;  // 48
    virtual bool ScanAllPorts(TKuvIdentity& identity) = 0;         // 49
    virtual bool ScanPorts(TKuvIdentity& identity, int first, int last) = 0;  // 50
    virtual bool FindDevice(TKuvIdentity& identity) = 0;           // 51
    virtual bool FindDeviceAnyMode() = 0;                           // 52
    virtual bool ConnectAnyMode() = 0;                              // 53
    virtual bool IsConnected() = 0;                                 // 54
    virtual int GetErrorFlags() = 0;                                // 55
    virtual bool WaitForItemReady(int32_t descriptor, int timeoutMs) = 0;  // 56

    // firmware download (slots 57-59)
    virtual int GetProgramTimeout() = 0;                            // 57
    virtual void SetProgramTimeout(int ms) = 0;                     // 58
    virtual int ProgramFirmware(const char* source, bool sourceInMemory, int bootCode,
                                int reserved, bool scanPorts) = 0;  // 59
};

// The library's two exports (C linkage, these exact symbol names).
using TCreateClassInstance = TProtoKuv* (*)();
using TDestroyClassInstance = void (*)(TProtoKuv*);
inline constexpr const char* kCreateExportName = "_CreateClassInstance";
inline constexpr const char* kDestroyExportName = "_DestroyClassInstance";

// --- the optional support entry -----------------------------------------------
// A third export, kSupportExportName, gives what support needs beyond the
// sixty slots. Owners look it up by name and do without it when the library
// has none: no trace, no port list, the library's version unknown.
//   field       meaning
//   Size        sizeof(TProtoSupport) as the library was built; a field that
//               does not lie wholly within Size is missing
//   Version     the library's version, "1.1.7"
//   WriteTrace  the object's protocol trace as text (UTF-8, one record a
//               line), handed to `sink` in one or more pieces; false when the
//               object is not one of this library's
//   ListPorts   every serial port that exists, one line each, with what
//               opening it gives now; the object's own open port is left
//               alone; false as for WriteTrace
using TTextSink = void (*)(void* context, const char* text, size_t length);
struct TProtoSupport {
    uint32_t Size;
    const char* Version;
    bool (*WriteTrace)(TProtoKuv* object, TTextSink sink, void* context);
    bool (*ListPorts)(TProtoKuv* object, TTextSink sink, void* context);
};
using TGetProtoSupport = const TProtoSupport* (*)();
inline constexpr const char* kSupportExportName = "_GetProtoSupport";

}  // namespace kuv
