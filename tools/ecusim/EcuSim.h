// Our own model of the KUV40 control unit, served on a pseudo-terminal.
//
// The simulator plays the ECU's side of the serial line: it echoes every byte
// it receives (the line is half-duplex, so the PC reads its own frame back
// first), then parses request frames and answers them from an in-memory copy
// of every data item of the unit. Tests, benchmarks and the demo talk to it
// through the slave side of the pseudo-terminal exactly as to a real port.
//
// Request frame, PC -> ECU:
//   +0  header: bits 7-3 function group, bits 2-0 payload length L (7: extended)
//   +1  command number (group 0) or data code (other groups)
//   +2  extended length when L = 7: payload length + 1
//   ..  payload
//   end checksum: sum of all preceding bytes, modulo 256
//
// Function groups served:
//   0  0x00-0x07  system command        connect 0x00 (payload 0x3A), disconnect
//                                        0x01, identity 0x02, erase 0x09, boot
//                                        status 0x0B, restart 0x12
//   1  0x08-0x0F  read one value        L=0 scalar, L=1 element [i], L=2 cell [r][c]
//   2  0x10-0x17  write one value       scalar / element / cell, picked by the
//                                        item's shape and the payload length
//   5  0x28-0x2F  read array form       L=0 whole vector, L=1 one matrix row
//   6  0x30-0x37  write array form      whole vector, or row number + one row
//   9  0x48-0x4F  read a raw block      the item's bytes, words low byte first
//
// Answers, ECU -> PC:
//   positive  0x53, count c, c data bytes, checksum (over 0x53, c, data)
//   busy      0x96, the request's second byte, checksum
//   negative  0xCA, the request's second byte, reason, checksum
// A reason with bit 0x10 set is a refusal: the unit will never serve that
// request (unknown data code 0x10, wrong payload length for the item 0x11,
// index out of range 0x12, read-only item 0x13, wrong connect key 0x14).
// A frame whose checksum is wrong gets the plain negative reason 0x01, which
// the PC may repeat; so does an item request before the connect command when
// the unit is set to require one (reason 0x02).
//
// Boot loader (identity byte 1 = 3) additionally takes the handshake 0x93,
// 0x93 (answered 0xA7, 0xA7) and raw S-records: 'S', the type digit as a
// character, then the record's bytes (count byte first), acknowledged with
// 0xA7, 0xA7, or refused with 0x15, 0x15 (sum wrong, not erased, no
// handshake). The unit keeps the records it took and the program memory
// they fill (S1/S2/S3 data at their addresses); an erase (00 09, status 0)
// clears both. From an erase until an end record (S7, S8, S9) the unit has
// no application: its boot status (0B) then answers 0x00, which forbids
// connecting. The end record starts the new application, optionally with
// another firmware version and its factory memory.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kuv::ecusim {

// Status values of the unit that are not configuration items.
inline constexpr uint8_t kCodeUnitSerial = 0x00;           // 20 bytes, read only
inline constexpr uint8_t kCodeInitRequest = 0x01;          // byte; bit 0: unit asks to be initialised
inline constexpr uint8_t kCodeRunState = 0x02;             // byte; 0xAC ready; write 0xFF: enter boot loader
inline constexpr uint8_t kCodeConnectStatus = 0x0E;        // word, read only; 0 lets the PC connect
inline constexpr uint8_t kCodeRequiredToolVersion = 0x10;  // word, read only
inline constexpr uint8_t kCodeInterfaceVersion = 0x11;     // word, read only

inline constexpr uint8_t kRunStateReady = 0xAC;
inline constexpr uint8_t kRunStateNotReady = 0x00;
inline constexpr uint8_t kRunStateEnterBoot = 0xFF;  // written by the PC to enter the boot loader

// System command numbers (group 0).
inline constexpr uint8_t kCmdConnect = 0x00;
inline constexpr uint8_t kCmdDisconnect = 0x01;
inline constexpr uint8_t kCmdIdentity = 0x02;
inline constexpr uint8_t kCmdErase = 0x09;
inline constexpr uint8_t kCmdBootStatus = 0x0B;
inline constexpr uint8_t kCmdRestart = 0x12;
inline constexpr uint8_t kConnectKey = 0x3A;  // the connect command's one payload byte

// Answer first bytes and negative reasons.
inline constexpr uint8_t kAnswerPositive = 0x53;
inline constexpr uint8_t kAnswerBusy = 0x96;
inline constexpr uint8_t kAnswerNegative = 0xCA;
inline constexpr uint8_t kReasonBadChecksum = 0x01;   // frame damaged: may be repeated
inline constexpr uint8_t kReasonRefused = 0x10;       // refusal bit
inline constexpr uint8_t kReasonUnknownCode = 0x10;   // no such data code / command
inline constexpr uint8_t kReasonBadLength = 0x11;     // payload does not fit the item
inline constexpr uint8_t kReasonBadIndex = 0x12;      // element, row or column outside the item
inline constexpr uint8_t kReasonReadOnly = 0x13;      // the item cannot be written
inline constexpr uint8_t kReasonBadKey = 0x14;        // connect without the right key byte
inline constexpr uint8_t kReasonNotConnected = 0x02;  // item request before connect (RequireConnect)

// Boot loader bytes.
inline constexpr uint8_t kBootHandshake = 0x93;  // PC: 0x93, 0x93 (byte and checksum)
inline constexpr uint8_t kBootAck = 0xA7;        // unit: 0xA7, 0xA7
inline constexpr uint8_t kBootNak = 0x15;        // unit: 0x15, 0x15, the record was not taken
inline constexpr uint8_t kBootStatusNoApplication = 0x00;  // boot status after an unfinished download

// The unit's identity answer: 4 or 6 bytes.
struct TSimIdentity {
    uint8_t Family = 0x30;       // 0x30 for this family
    uint8_t Program = 0x60;      // 0x60 application; 3 boot loader (see TEcuSimOptions::StartInBootLoader)
    uint8_t FwMinor = 5;
    uint8_t FwMajor = 2;
    uint8_t BootAppCode = 0x60;  // application the boot loader belongs to
    uint8_t Extra = 0;
};

struct TEcuSimOptions {
    TSimIdentity Identity;
    bool SixByteIdentity = true;    // false: the identity answer carries bytes 0-3 only
    bool StartInBootLoader = false;  // the unit sits in its boot loader (program code 3)
    uint8_t BootStatus = 0xAC;       // boot loader's answer to command 0x0B (0xAC/0xF0 let the PC connect)

    // 20 bytes of UnitSerial; empty: a fixed default serial.
    std::vector<uint8_t> UnitSerial;

    // Pacing: every byte the unit sends (echo and answer) takes 10 bit times at
    // BaudRate, as on the physical wire. Off: bytes go out as fast as the
    // pseudo-terminal takes them.
    bool Pacing = false;
    int BaudRate = 38400;

    int AnswerDelayMs = 0;            // pause between the echo and the answer
    int RestartUnresponsiveMs = 500;  // after restart 0x12: echo only, no answers
    int RestartNotReadyMs = 0;        // then: answers, but RunState reads 0x00
    int BootEntryMs = 300;            // after RunState := 0xFF: unresponsive, then boot loader
    int EraseMs = 0;                  // boot loader erase takes this long before its answer
    // After a download's end record: the new firmware version (major << 8 |
    // minor) in the identity, and the new application's factory memory
    // in place of what the unit held (the unit serial stays).
    std::optional<uint16_t> FirmwareAfterDownload;
    bool FactoryMemoryAfterDownload = false;
    int FrameGapMs = 100;             // a frame left incomplete this long is dropped
    std::vector<uint8_t> RestartAnswer;  // data bytes of the restart command's answer (at most 5)
    bool RequireConnect = false;      // item requests before connect 0x00 are refused (0x10)

    // Optional link "<PortDir>/<PortName>" to the slave side (PortName e.g.
    // "COM1"); the library finds ports there when KUV_PORT_DIR is set.
    std::string PortDir;
    std::string PortName;
    // Windows only: the COM port the unit serves (one end of a virtual
    // null-modem pair; the PC opens the other end).
    std::string SerialPortName;

    size_t FrameLogSize = 64;  // raw request frames kept for LastFrames()
};

// Where a fault applies. Code -1 matches any code; Read covers groups 1, 5
// and 9, Write groups 2 and 6, System group 0. The boot loader's frames:
// BootHandshake (code 0x93) and BootRecord (code k: the k-th record the
// unit takes after an erase; S0 records are never sent, so record 1 is the
// first data record). On those, Silence loses the frame, Negative or Refuse
// refuses it (0x15, 0x15), Raw answers other bytes for a record taken.
enum class TSimDirection { Any, Read, Write, System, BootHandshake, BootRecord };

struct TSimMatch {
    int Code = -1;  // data code (item groups) or command number (group 0)
    TSimDirection Direction = TSimDirection::Any;

    static TSimMatch AnyRequest() { return {}; }
    static TSimMatch Item(uint8_t code, TSimDirection dir = TSimDirection::Any) { return {code, dir}; }
    static TSimMatch Command(uint8_t command) { return {command, TSimDirection::System}; }
    static TSimMatch Handshake() { return {kBootHandshake, TSimDirection::BootHandshake}; }
    static TSimMatch Record(int k) { return {k, TSimDirection::BootRecord}; }
};

enum class TSimFaultKind {
    Busy,         // busy answer 0x96 (correct checksum)
    Refuse,       // negative answer with the refusal reason (bit 0x10)
    Negative,     // negative answer with Reason (no refusal bit by default)
    Silence,      // echo, but no answer at all
    BadChecksum,  // the normal answer with its checksum byte altered
    BadEcho,      // the echo of the frame's last byte altered, then the normal answer
    Raw,          // echo, then Bytes instead of the answer (empty Bytes: random bytes)
    NoEcho,       // the frame's echo still pending when it completes, and the answer, are dropped
                  // (a frame written in one piece gets no echo at all)
    Late,         // the normal answer, DelayMs late
};

struct TSimFault {
    TSimFaultKind Kind = TSimFaultKind::Busy;
    int Count = 1;          // requests affected; -1: until cleared
    uint8_t Reason = 0x01;  // Refuse: 0x10 unless given with bit 0x10; Negative: as given
    std::vector<uint8_t> Bytes;  // Raw
    int DelayMs = 0;             // Late, and extra pause before the answer of any other kind
};

// One request as the unit saw it, and what it answered.
struct TSimRequest {
    uint8_t Header = 0;
    uint8_t Code = 0;  // second byte
    std::vector<uint8_t> Frame;  // all bytes, checksum included
    std::vector<uint8_t> Answer;  // bytes sent after the echo (late ones too); empty: silence
};

class TSimPort;

class TEcuSim {
public:
    explicit TEcuSim(TEcuSimOptions options = {});
    ~TEcuSim();  // Stop()
    TEcuSim(const TEcuSim&) = delete;
    TEcuSim& operator=(const TEcuSim&) = delete;

    // Opens a pseudo-terminal, makes the port link when asked and serves the
    // line on its own thread. False (reason in LastError) when the terminal
    // or the link cannot be made.
    bool Start();
    void Stop();  // ends the thread, closes the terminal, removes the link
    bool IsRunning() const;
    std::string LastError() const;

    std::string SlavePath() const;  // "/dev/pts/N" while plugged in
    std::string LinkPath() const;   // "<PortDir>/<PortName>", empty without a link
    // Port index n is found as the entry "COM<n+1>" of the port folder.
    static std::string ComName(int portIndex);

    // --- the port comes and goes ---------------------------------------------
    // The cable is pulled: the terminal's master side closes, so the PC sees a
    // hang-up on its open port and read/write errors. removeLink also deletes
    // the port link (as the port disappears from the system); otherwise the
    // link stays but leads nowhere, never to the closed terminal's number.
    void Unplug(bool removeLink = false);
    // A unit is plugged in again: a new pseudo-terminal, the link re-pointed;
    // optionally the new unit carries another UnitSerial. Also restarts the
    // unit (not connected, ready). False when the terminal cannot be made.
    bool Replug(std::optional<std::vector<uint8_t>> unitSerial = std::nullopt);
    bool IsPluggedIn() const;

    // --- unit state ---------------------------------------------------------
    bool IsConnected() const;    // a connect command was accepted since the last restart/disconnect
    bool IsInBootLoader() const;
    bool IsResponsive() const;   // false while restarting
    void Restart();              // as if restart 0x12 had been received (no answer)
    void SetIdentity(const TSimIdentity& identity, bool sixBytes = true);
    TSimIdentity Identity() const;
    void SetBootStatus(uint8_t status);
    void EnterBootLoader();      // program code 3 at once
    void LeaveBootLoader();      // back to the application at once

    // --- item memory (every catalogue item and the status values) -----------
    struct TShape {
        int Rows = 1;      // 1 for scalars and vectors
        int Columns = 1;   // element count of a vector, columns of a table
        int Width = 1;     // bytes per element on the wire
        bool Table = false;
        bool Vector = false;  // false and not Table: scalar
        bool ReadOnly = false;
    };
    std::optional<TShape> Shape(uint8_t code) const;
    bool HasItem(uint8_t code) const;
    void RemoveItem(uint8_t code);  // the unit no longer knows it: requests are refused

    // Values row by row (a vector or scalar is one row), as the unit holds
    // them: bytes 0..255, words 0..65535.
    std::vector<int> Values(uint8_t code) const;
    bool SetValues(uint8_t code, const std::vector<int>& values);  // false: unknown code or wrong size
    int Value(uint8_t code, int index = 0) const;  // element of a vector; -1 when outside
    bool SetValue(uint8_t code, int index, int value);
    int Cell(uint8_t code, int row, int column) const;
    bool SetCell(uint8_t code, int row, int column, int value);
    std::vector<uint8_t> RawBytes(uint8_t code) const;  // as sent by the raw block read

    // Status values.
    std::vector<uint8_t> UnitSerial() const;
    void SetUnitSerial(const std::vector<uint8_t>& serial);  // 20 bytes (shorter: zero-padded)
    void SetInitRequest(int value);
    void SetRunState(int value);
    void SetConnectStatus(int value);
    void SetRequiredToolVersion(int value);
    void SetInterfaceVersion(int value);

    // Every item back to its factory value and the status values to a ready,
    // connectable unit.
    void ResetMemory();

    // --- fault injection ----------------------------------------------------
    // Faults are checked in the order given; the first matching one with a
    // count left applies to a request, and its count goes down by one.
    void InjectFault(const TSimMatch& match, const TSimFault& fault);
    void FailBusy(const TSimMatch& match, int count = 1);
    void Refuse(const TSimMatch& match, int count = -1, uint8_t reason = kReasonRefused);
    void AnswerNegative(const TSimMatch& match, uint8_t reason = 0x01, int count = 1);
    void Silence(const TSimMatch& match, int count = -1);
    void CorruptChecksum(const TSimMatch& match, int count = 1);
    void CorruptEcho(const TSimMatch& match, int count = 1);
    void AnswerRaw(const TSimMatch& match, std::vector<uint8_t> bytes, int count = 1);
    void SwallowEcho(const TSimMatch& match, int count = 1);
    void AnswerLate(const TSimMatch& match, int delayMs, int count = 1);
    void ClearFaults();
    int PendingFaults() const;  // faults with a count left (-1 counts as left)

    // --- log and counters ---------------------------------------------------
    int RequestCount() const;  // complete frames received (checksum right or not)
    int RequestCount(const TSimMatch& match) const;
    int BadChecksumCount() const;
    uint64_t BytesReceived() const;
    std::vector<TSimRequest> LastFrames() const;  // oldest first, at most FrameLogSize
    void ClearLog();
    // Blocks until RequestCount() >= count or timeoutMs passed; returns whether reached.
    bool WaitForRequests(int count, int timeoutMs) const;

    // Boot loader download.
    int RecordsReceived() const;  // S-records acknowledged since the last erase
    int EraseCount() const;
    // The records taken since the last erase ('S', type digit, the bytes),
    // and the program memory they filled, byte by address.
    std::vector<std::vector<uint8_t>> BootRecords() const;
    std::map<uint32_t, uint8_t> FirmwareImage() const;
    bool HasApplication() const;  // no erase since the last complete download
    // The erase command answers with this status byte (1, 2, 0xFF: failed).
    void AnswerErase(uint8_t status, int count = 1);

    struct TImpl;

private:
    std::unique_ptr<TImpl> impl_;
};

}  // namespace kuv::ecusim
