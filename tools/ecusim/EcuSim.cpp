#include "tools/ecusim/EcuSim.h"

#include "tools/ecusim/EcuMemory.h"
#include "tools/ecusim/SimPort.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace kuv::ecusim {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kIdleWaitMs = 20;        // how often the serving thread looks at its timers
constexpr size_t kMaxAnswerData = 254;  // data bytes of one positive answer
constexpr size_t kMaxRestartAnswer = 5;
constexpr int kBitsPerByte = 10;        // start bit, 8 data bits, stop bit

enum class TMode { Application, BootLoader };

// What the unit does once its answer has left the line.
enum class TAfter { Nothing, Restart, EnterBootLoader, StartApplication };

struct TReply {
    std::vector<uint8_t> Answer;  // bytes after the echo (empty: silence)
    bool CorruptEcho = false;     // alter the echo of the frame's last byte
    bool DropEcho = false;        // send no echo for the frame
    int DelayMs = 0;              // between echo and answer
    TAfter After = TAfter::Nothing;
};

uint8_t Sum(const uint8_t* p, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return uint8_t(s);
}

std::vector<uint8_t> Positive(std::vector<uint8_t> data) {
    if (data.size() > kMaxAnswerData) data.resize(kMaxAnswerData);
    std::vector<uint8_t> a(data.size() + 3);
    a[0] = kAnswerPositive;
    a[1] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), a.begin() + 2);
    a.back() = Sum(a.data(), a.size() - 1);
    return a;
}

std::vector<uint8_t> BusyAnswer(uint8_t code) {
    return {kAnswerBusy, code, uint8_t(kAnswerBusy + code)};
}

std::vector<uint8_t> NegativeAnswer(uint8_t code, uint8_t reason) {
    return {kAnswerNegative, code, reason, uint8_t(kAnswerNegative + code + reason)};
}

std::vector<uint8_t> Refusal(uint8_t code, uint8_t reason) { return NegativeAnswer(code, reason); }

void PutValue(std::vector<uint8_t>& out, int value, int width) {
    out.push_back(uint8_t(value));
    if (width == 2) out.push_back(uint8_t(value >> 8));
}

int GetValue(const uint8_t* p, int width) { return width == 2 ? p[0] | (p[1] << 8) : p[0]; }

// Direction of a request by its function group; Any for groups the unit
// does not know.
TSimDirection DirectionOf(uint8_t header) {
    switch (header >> 3) {
    case 0: return TSimDirection::System;
    case 1:
    case 5:
    case 9: return TSimDirection::Read;
    case 2:
    case 6: return TSimDirection::Write;
    default: return TSimDirection::Any;
    }
}

bool Matches(const TSimMatch& m, TSimDirection dir, int code) {
    if (m.Direction != TSimDirection::Any && m.Direction != dir) return false;
    return m.Code < 0 || m.Code == code;
}

}  // namespace

struct TEcuSim::TImpl {
    TEcuSimOptions opt;

    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::unique_ptr<TSimPort> port = TSimPort::Create();
    std::thread thread;
    bool running = false;
    bool stopRequested = false;
    std::string lastError;
    std::string slavePath;
    std::string linkPath;
    bool plugged = false;

    // Unplug/replug requests for the serving thread, which owns the port.
    enum class TControl { None, Unplug, Replug };
    TControl control = TControl::None;
    bool controlRemoveLink = false;
    std::optional<std::vector<uint8_t>> controlSerial;
    bool controlResult = false;
    uint64_t controlSeq = 0, controlDone = 0;

    // the unit
    TEcuMemory memory;
    TSimIdentity identity;
    bool sixBytes = true;
    TMode mode = TMode::Application;
    uint8_t bootStatus = 0xAC;
    bool connected = false;
    Clock::time_point unresponsiveUntil{};
    Clock::time_point notReadyUntil{};
    std::optional<TMode> modeAfterPause;
    bool readyPending = false;
    bool erased = false;
    bool handshaken = false;
    bool hasApplication = true;  // false from an erase until a download's end record
    int records = 0;
    std::vector<std::vector<uint8_t>> bootRecords;  // accepted since the last erase
    std::map<uint32_t, uint8_t> image;              // what they put in program memory
    int erases = 0;

    // faults
    struct TFaultEntry {
        TSimMatch Match;
        TSimFault Fault;
    };
    std::vector<TFaultEntry> faults;
    std::mt19937 rng{0x4B5534u};

    // log
    int requests = 0;
    int badChecksums = 0;
    uint64_t bytesIn = 0;
    std::map<std::pair<int, int>, int> counts;  // (direction, code) -> frames
    std::deque<TSimRequest> frames;

    // serving thread only
    std::vector<uint8_t> rx;
    Clock::time_point lastByte{};
    Clock::time_point nextFree{};

    // --- timers ---------------------------------------------------------------
    void UpdateTimersLocked(Clock::time_point now) {
        if (modeAfterPause && now >= unresponsiveUntil) {
            mode = *modeAfterPause;
            modeAfterPause.reset();
        }
        if (readyPending && now >= notReadyUntil) {
            if (TSimItem* rs = memory.Find(kCodeRunState)) rs->Values[0] = kRunStateReady;
            readyPending = false;
        }
    }

    bool ResponsiveLocked(Clock::time_point now) const { return now >= unresponsiveUntil; }

    void BeginRestartLocked(TMode next, int pauseMs, int notReadyMs) {
        const auto now = Clock::now();
        connected = false;
        unresponsiveUntil = now + std::chrono::milliseconds(pauseMs);
        notReadyUntil = unresponsiveUntil + std::chrono::milliseconds(notReadyMs);
        modeAfterPause = next;
        if (next == TMode::Application) {
            if (TSimItem* rs = memory.Find(kCodeRunState)) rs->Values[0] = kRunStateNotReady;
            readyPending = true;
        }
        erased = handshaken = false;
        UpdateTimersLocked(now);
    }

    void ApplyAfterLocked(TAfter after) {
        switch (after) {
        case TAfter::Nothing: break;
        case TAfter::Restart:
        case TAfter::StartApplication:
            BeginRestartLocked(TMode::Application, opt.RestartUnresponsiveMs, opt.RestartNotReadyMs);
            break;
        case TAfter::EnterBootLoader: BeginRestartLocked(TMode::BootLoader, opt.BootEntryMs, 0); break;
        }
    }

    // --- log and faults ---------------------------------------------------------
    void LogFrameLocked(const std::vector<uint8_t>& frame) {
        LogFrameLocked(frame, DirectionOf(frame[0]), frame.size() > 1 ? frame[1] : 0);
    }
    void LogFrameLocked(const std::vector<uint8_t>& frame, TSimDirection dir, int code) {
        ++requests;
        ++counts[{int(dir), code}];
        frames.push_back({frame[0], frame.size() > 1 ? frame[1] : uint8_t(0), frame, {}});
        while (frames.size() > std::max<size_t>(opt.FrameLogSize, 1)) frames.pop_front();
        cv.notify_all();
    }

    std::optional<TSimFault> TakeFaultLocked(TSimDirection dir, int code) {
        for (auto& e : faults) {
            if (e.Fault.Count == 0 || !Matches(e.Match, dir, code)) continue;
            if (e.Fault.Count > 0) --e.Fault.Count;
            return e.Fault;
        }
        return std::nullopt;
    }

    // --- frame parsing ------------------------------------------------------------
    // Total length of the frame begun in rx, or 0 while it cannot be told yet.
    size_t FrameLengthLocked() const {
        if (rx.empty()) return 0;
        if (mode == TMode::BootLoader) {
            if (rx[0] == kBootHandshake) return 2;
            if (rx[0] == 'S') return rx.size() >= 3 ? size_t(3) + rx[2] : 0;
        }
        const int l = rx[0] & 7;
        if (l < 7) return size_t(3 + l);
        if (rx.size() < 3) return 0;
        const size_t payload = rx[2] >= 1 ? size_t(rx[2] - 1) : 0;
        return 3 + payload + 1;
    }

    TReply HandleFrameLocked(const std::vector<uint8_t>& frame) {
        const auto now = Clock::now();
        UpdateTimersLocked(now);
        const bool responsive = ResponsiveLocked(now);

        if (mode == TMode::BootLoader && frame[0] == kBootHandshake) {
            LogFrameLocked(frame, TSimDirection::BootHandshake, kBootHandshake);
            TReply r;
            if (responsive && frame[1] == kBootHandshake) {
                handshaken = erased;
                r.Answer = {kBootAck, kBootAck};
                if (auto fault = TakeFaultLocked(TSimDirection::BootHandshake, kBootHandshake))
                    r = BootFaultLocked(*fault, r);
            }
            frames.back().Answer = r.Answer;
            return r;
        }
        if (mode == TMode::BootLoader && frame[0] == 'S') {
            LogFrameLocked(frame, TSimDirection::BootRecord, records + 1);
            TReply r = BootRecordLocked(frame, responsive);
            frames.back().Answer = r.Answer;
            return r;
        }

        LogFrameLocked(frame);
        TReply reply = ReplyLocked(frame, responsive);
        frames.back().Answer = reply.Answer;
        return reply;
    }

    TReply ReplyLocked(const std::vector<uint8_t>& frame, bool responsive) {
        if (!responsive) return {};
        const uint8_t header = frame[0];
        const uint8_t code = frame[1];
        if (Sum(frame.data(), frame.size() - 1) != frame.back()) {
            ++badChecksums;
            return {NegativeAnswer(code, kReasonBadChecksum)};
        }
        const size_t payloadStart = (header & 7) == 7 ? 3 : 2;
        const std::vector<uint8_t> payload(frame.begin() + long(payloadStart), frame.end() - 1);

        if (auto fault = TakeFaultLocked(DirectionOf(header), code)) {
            TReply reply = FaultReplyLocked(*fault, header, code, payload);
            reply.DelayMs += fault->DelayMs;
            return reply;
        }
        TReply reply = ServeLocked(header, code, payload);
        if (reply.DelayMs == 0) reply.DelayMs = opt.AnswerDelayMs;
        return reply;
    }

    // The answer a fault gives in place of (or on top of) the normal one.
    TReply FaultReplyLocked(const TSimFault& fault, uint8_t header, uint8_t code, const std::vector<uint8_t>& payload) {
        TReply reply;
        switch (fault.Kind) {
        case TSimFaultKind::Busy: return {BusyAnswer(code)};
        case TSimFaultKind::Refuse:
            return {Refusal(code, (fault.Reason & kReasonRefused) ? fault.Reason : kReasonRefused)};
        case TSimFaultKind::Negative: return {NegativeAnswer(code, fault.Reason)};
        case TSimFaultKind::Silence: return {};
        case TSimFaultKind::Raw: {
            TReply raw;
            raw.Answer = fault.Bytes;
            if (raw.Answer.empty()) {
                const int n = 1 + int(rng() % 8);
                for (int i = 0; i < n; ++i) raw.Answer.push_back(uint8_t(rng()));
            }
            return raw;
        }
        case TSimFaultKind::BadChecksum:
            reply = ServeLocked(header, code, payload);
            if (!reply.Answer.empty()) reply.Answer.back() ^= 0x5A;
            return reply;
        case TSimFaultKind::BadEcho:
            reply = ServeLocked(header, code, payload);
            reply.CorruptEcho = true;
            return reply;
        case TSimFaultKind::NoEcho:
            reply.DropEcho = true;
            return reply;
        case TSimFaultKind::Late:
            return ServeLocked(header, code, payload);
        }
        return reply;
    }

    // A fault on a boot-loader frame: no answer (Silence), a refusal
    // (Negative, Refuse: the NAK pair) or other bytes (Raw) in place of
    // `normal`; other kinds leave it.
    TReply BootFaultLocked(const TSimFault& fault, TReply normal) {
        TReply r = normal;
        switch (fault.Kind) {
        case TSimFaultKind::Silence: r.Answer.clear(); break;
        case TSimFaultKind::Negative:
        case TSimFaultKind::Refuse: r.Answer = {kBootNak, kBootNak}; break;
        case TSimFaultKind::Raw: r.Answer = fault.Bytes; break;
        default: break;
        }
        r.DelayMs += fault.DelayMs;
        return r;
    }

    TReply BootRecordLocked(const std::vector<uint8_t>& rec, bool responsive) {
        TReply r;
        if (!responsive) return r;
        // 'S', type digit, count, address + data, checksum: count through
        // checksum sum to 0xFF.
        const bool sumOk = Sum(rec.data() + 2, rec.size() - 2) == 0xFF;
        bool ok = sumOk && erased && handshaken && rec[1] >= '0' && rec[1] <= '9';
        r.Answer = ok ? std::vector<uint8_t>{kBootAck, kBootAck} : std::vector<uint8_t>{kBootNak, kBootNak};
        if (ok) {
            if (auto fault = TakeFaultLocked(TSimDirection::BootRecord, records + 1)) {
                // Silence and refusals lose the record; other bytes only
                // replace the acknowledgement of a record taken.
                r = BootFaultLocked(*fault, r);
                ok = fault->Kind != TSimFaultKind::Silence && fault->Kind != TSimFaultKind::Negative &&
                     fault->Kind != TSimFaultKind::Refuse;
            }
        }
        if (!ok) return r;
        ++records;
        bootRecords.push_back(rec);
        const int addressBytes = rec[1] == '1' ? 2 : rec[1] == '2' ? 3 : rec[1] == '3' ? 4 : 0;
        if (addressBytes > 0 && rec.size() >= size_t(4 + addressBytes)) {
            uint32_t address = 0;
            for (int i = 0; i < addressBytes; ++i) address = (address << 8) | rec[size_t(3 + i)];
            for (size_t i = size_t(3 + addressBytes); i + 1 < rec.size(); ++i) image[address++] = rec[i];
        }
        if (rec[1] >= '7') {
            // The end record: the new application starts.
            hasApplication = true;
            if (opt.FirmwareAfterDownload) {
                identity.FwMajor = uint8_t(*opt.FirmwareAfterDownload >> 8);
                identity.FwMinor = uint8_t(*opt.FirmwareAfterDownload & 0xFF);
            }
            if (opt.FactoryMemoryAfterDownload) {
                const std::vector<int> serial = memory.Find(kCodeUnitSerial)->Values;
                memory.ResetAll();
                memory.Find(kCodeUnitSerial)->Values = serial;
            }
            r.After = TAfter::StartApplication;
        }
        return r;
    }

    // --- the command set ------------------------------------------------------------
    std::vector<uint8_t> IdentityBytesLocked() const {
        const uint8_t program = mode == TMode::BootLoader ? 3 : identity.Program;
        std::vector<uint8_t> id{identity.Family, program, identity.FwMinor, identity.FwMajor};
        if (sixBytes) {
            id.push_back(identity.BootAppCode);
            id.push_back(identity.Extra);
        }
        return id;
    }

    TReply ServeLocked(uint8_t header, uint8_t code, const std::vector<uint8_t>& payload) {
        const int group = header >> 3;
        if (group == 0) return SystemLocked(code, payload);
        if (mode == TMode::BootLoader) return {Refusal(code, kReasonUnknownCode)};
        if (opt.RequireConnect && !connected) return {NegativeAnswer(code, kReasonNotConnected)};
        TSimItem* item = memory.Find(code);
        if (!item) return {Refusal(code, kReasonUnknownCode)};
        switch (group) {
        case 1: return ReadValueLocked(*item, code, payload);
        case 2: return WriteValueLocked(*item, code, payload);
        case 5: return ReadArrayLocked(*item, code, payload);
        case 6: return WriteArrayLocked(*item, code, payload);
        case 9: {
            if (!payload.empty()) return {Refusal(code, kReasonBadLength)};
            std::vector<uint8_t> data;
            for (int v : item->Values) PutValue(data, v, item->Width);
            return {Positive(std::move(data))};
        }
        default: return {Refusal(code, kReasonUnknownCode)};
        }
    }

    TReply SystemLocked(uint8_t command, const std::vector<uint8_t>& payload) {
        switch (command) {
        case kCmdConnect:
            if (payload.size() != 1 || payload[0] != kConnectKey) return {Refusal(command, kReasonBadKey)};
            connected = true;
            return {Positive({})};
        case kCmdDisconnect: connected = false; return {Positive({})};
        case kCmdIdentity: return {Positive(IdentityBytesLocked())};
        case kCmdBootStatus: {
            const TSimItem* rs = memory.Find(kCodeRunState);
            const uint8_t inBoot = hasApplication ? bootStatus : kBootStatusNoApplication;
            return {Positive({mode == TMode::BootLoader ? inBoot : uint8_t(rs ? rs->Values[0] : kRunStateReady)})};
        }
        case kCmdErase: {
            if (mode != TMode::BootLoader) return {Refusal(command, kReasonUnknownCode)};
            ++erases;
            erased = true;
            handshaken = false;
            hasApplication = false;
            records = 0;
            bootRecords.clear();
            image.clear();
            TReply r{Positive({0x00})};
            r.DelayMs = opt.EraseMs;
            return r;
        }
        case kCmdRestart: {
            std::vector<uint8_t> data = opt.RestartAnswer;
            if (data.size() > kMaxRestartAnswer) data.resize(kMaxRestartAnswer);
            TReply r{Positive(std::move(data))};
            r.After = mode == TMode::BootLoader ? TAfter::StartApplication : TAfter::Restart;
            return r;
        }
        default: return {Refusal(command, kReasonUnknownCode)};
        }
    }

    TReply ReadValueLocked(const TSimItem& item, uint8_t code, const std::vector<uint8_t>& p) {
        std::vector<uint8_t> data;
        const bool scalar = !item.Vector && !item.Table;
        if (p.empty() && scalar) {
            PutValue(data, item.Values[0], item.Width);
        } else if (p.size() == 1 && item.Vector) {
            if (p[0] >= item.Count()) return {Refusal(code, kReasonBadIndex)};
            PutValue(data, item.Values[p[0]], item.Width);
        } else if (p.size() == 2 && item.Table) {
            if (p[0] >= item.Rows || p[1] >= item.Columns) return {Refusal(code, kReasonBadIndex)};
            PutValue(data, item.Values[size_t(p[0] * item.Columns + p[1])], item.Width);
        } else {
            return {Refusal(code, kReasonBadLength)};
        }
        return {Positive(std::move(data))};
    }

    TReply ReadArrayLocked(const TSimItem& item, uint8_t code, const std::vector<uint8_t>& p) {
        std::vector<uint8_t> data;
        if (p.empty() && (!item.Table || size_t(item.ByteSize()) <= kMaxAnswerData)) {
            for (int v : item.Values) PutValue(data, v, item.Width);
        } else if (p.size() == 1 && item.Table) {
            if (p[0] >= item.Rows) return {Refusal(code, kReasonBadIndex)};
            for (int c = 0; c < item.Columns; ++c) PutValue(data, item.Values[size_t(p[0] * item.Columns + c)], item.Width);
        } else {
            return {Refusal(code, kReasonBadLength)};
        }
        return {Positive(std::move(data))};
    }

    TReply WriteValueLocked(TSimItem& item, uint8_t code, const std::vector<uint8_t>& p) {
        if (item.ReadOnly) return {Refusal(code, kReasonReadOnly)};
        const size_t w = size_t(item.Width);
        size_t index = 0;
        if (!item.Vector && !item.Table && p.size() == w) {
            index = 0;
        } else if (item.Vector && p.size() == 1 + w) {
            if (p[0] >= item.Count()) return {Refusal(code, kReasonBadIndex)};
            index = p[0];
        } else if (item.Table && p.size() == 2 + w) {
            if (p[0] >= item.Rows || p[1] >= item.Columns) return {Refusal(code, kReasonBadIndex)};
            index = size_t(p[0] * item.Columns + p[1]);
        } else {
            return {Refusal(code, kReasonBadLength)};
        }
        const int value = GetValue(p.data() + (p.size() - w), item.Width);
        item.Values[index] = value;
        TReply r{Positive({})};
        if (code == kCodeRunState && value == kRunStateEnterBoot) r.After = TAfter::EnterBootLoader;
        return r;
    }

    TReply WriteArrayLocked(TSimItem& item, uint8_t code, const std::vector<uint8_t>& p) {
        if (item.ReadOnly) return {Refusal(code, kReasonReadOnly)};
        const size_t w = size_t(item.Width);
        if (!item.Table && p.size() == size_t(item.Count()) * w) {
            for (int i = 0; i < item.Count(); ++i) item.Values[size_t(i)] = GetValue(p.data() + size_t(i) * w, item.Width);
        } else if (item.Table && p.size() == 1 + size_t(item.Columns) * w) {
            if (p[0] >= item.Rows) return {Refusal(code, kReasonBadIndex)};
            for (int c = 0; c < item.Columns; ++c)
                item.Values[size_t(p[0] * item.Columns + c)] = GetValue(p.data() + 1 + size_t(c) * w, item.Width);
        } else {
            return {Refusal(code, kReasonBadLength)};
        }
        return {Positive({})};
    }

    // --- the line ---------------------------------------------------------------------
    // Sends bytes to the PC; with pacing each byte leaves 10 bit times after
    // the previous one, as on the wire.
    void Emit(const std::vector<uint8_t>& bytes) {
        if (bytes.empty()) return;
        if (!opt.Pacing || opt.BaudRate <= 0) {
            port->Write(bytes.data(), int(bytes.size()));
            return;
        }
        const auto byteTime = std::chrono::nanoseconds(1'000'000'000LL * kBitsPerByte / opt.BaudRate);
        // A burst keeps to a fixed schedule from its first byte, so a late
        // wake-up of this thread does not add up over the bytes; whatever is
        // due when it wakes goes out at once.
        const auto start = std::max(nextFree, Clock::now());
        size_t sent = 0;
        while (sent < bytes.size()) {
            std::this_thread::sleep_until(start + byteTime * (sent + 1));
            const auto due = size_t((Clock::now() - start) / byteTime);
            const size_t count = std::clamp(due, sent + 1, bytes.size()) - sent;
            if (!port->Write(bytes.data() + sent, int(count))) return;
            sent += count;
        }
        nextFree = start + byteTime * bytes.size();
    }

    void HandleControlLocked() {
        if (control == TControl::None) return;
        if (control == TControl::Unplug) {
            DoUnplugLocked(controlRemoveLink);
            controlResult = true;
        } else {
            controlResult = DoReplugLocked(controlSerial);
        }
        control = TControl::None;
        controlDone = controlSeq;
        cv.notify_all();
    }

    void DoUnplugLocked(bool removeLink) {
        port->Close();
        plugged = false;
        slavePath.clear();
        rx.clear();
        connected = false;
        if (linkPath.empty()) return;
        // Terminal numbers are machine-wide: the one just closed goes to the
        // next process that asks for a terminal. The link must not lead a
        // PC looking for this unit to whatever serves that number then, so
        // it is removed or pointed through itself, which resolves to nothing.
        std::string error;
        if (removeLink || !port->MakeLink(linkPath, linkPath + "/unplugged", error)) port->RemoveLink(linkPath);
    }

    bool DoReplugLocked(const std::optional<std::vector<uint8_t>>& serial) {
        if (plugged) DoUnplugLocked(false);
        std::string error;
        if (!port->Open(opt.SerialPortName, error)) {
            lastError = error;
            plugged = false;
            return false;
        }
        plugged = true;
        slavePath = port->PeerPath();
        if (!linkPath.empty() && !port->MakeLink(linkPath, slavePath, error)) lastError = error;
        if (serial) SetSerialLocked(*serial);
        // A unit freshly powered: not connected, ready, still in the program
        // it was running (a unit stuck in its boot loader stays there).
        rx.clear();
        connected = false;
        if (modeAfterPause) mode = *modeAfterPause;
        modeAfterPause.reset();
        unresponsiveUntil = notReadyUntil = Clock::now();
        readyPending = false;
        if (TSimItem* rs = memory.Find(kCodeRunState)) rs->Values[0] = kRunStateReady;
        return true;
    }

    void SetSerialLocked(std::vector<uint8_t> serial) {
        serial.resize(20, 0);
        if (TSimItem* item = memory.Find(kCodeUnitSerial))
            for (size_t i = 0; i < 20; ++i) item->Values[i] = serial[i];
    }

    // Asks the serving thread to run an unplug or replug, or runs it here
    // when the unit is not being served.
    bool RunControl(TControl what, bool removeLink, std::optional<std::vector<uint8_t>> serial) {
        std::unique_lock lk(mu);
        if (!running) {
            if (what == TControl::Unplug) {
                DoUnplugLocked(removeLink);
                return true;
            }
            return DoReplugLocked(serial);
        }
        control = what;
        controlRemoveLink = removeLink;
        controlSerial = std::move(serial);
        const uint64_t seq = ++controlSeq;
        port->Wake();
        cv.wait(lk, [&] { return controlDone >= seq || !running; });
        return controlResult;
    }

    void Serve() {
        uint8_t buf[512];
        std::vector<uint8_t> echo;
        for (;;) {
            int timeoutMs = kIdleWaitMs;
            {
                std::lock_guard lk(mu);
                if (stopRequested) return;
                HandleControlLocked();
                UpdateTimersLocked(Clock::now());
                if (!rx.empty()) {
                    const auto left = lastByte + std::chrono::milliseconds(opt.FrameGapMs) - Clock::now();
                    timeoutMs = int(std::clamp<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 1, kIdleWaitMs));
                }
            }
            const int n = port->Read(buf, int(sizeof buf), timeoutMs);
            if (n < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWaitMs));
                continue;
            }
            if (n == 0) {
                std::lock_guard lk(mu);
                if (!rx.empty() && Clock::now() - lastByte >= std::chrono::milliseconds(opt.FrameGapMs)) rx.clear();
                continue;
            }
            echo.clear();
            for (int i = 0; i < n; ++i) {
                TReply reply;
                bool complete = false;
                {
                    std::lock_guard lk(mu);
                    const auto now = Clock::now();
                    if (!rx.empty() && now - lastByte >= std::chrono::milliseconds(opt.FrameGapMs)) rx.clear();
                    lastByte = now;
                    ++bytesIn;
                    rx.push_back(buf[i]);
                    echo.push_back(buf[i]);
                    const size_t len = FrameLengthLocked();
                    if (len != 0 && rx.size() >= len) {
                        reply = HandleFrameLocked(rx);
                        rx.clear();
                        complete = true;
                    }
                }
                if (!complete) continue;
                // The line echoes the request first; the answer follows.
                if (reply.CorruptEcho && !echo.empty()) echo.back() ^= 0x20;
                if (reply.DropEcho) echo.clear();
                Emit(echo);
                echo.clear();
                if (reply.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
                // What the answer announces (a restart, the boot loader) is
                // under way by the time the PC reads it.
                if (reply.After != TAfter::Nothing) {
                    std::lock_guard lk(mu);
                    ApplyAfterLocked(reply.After);
                }
                Emit(reply.Answer);
            }
            Emit(echo);
        }
    }
};

// --- public surface ----------------------------------------------------------------

TEcuSim::TEcuSim(TEcuSimOptions options) : impl_(std::make_unique<TImpl>()) {
    TImpl& m = *impl_;
    m.opt = std::move(options);
    m.identity = m.opt.Identity;
    m.sixBytes = m.opt.SixByteIdentity;
    m.bootStatus = m.opt.BootStatus;
    if (m.opt.StartInBootLoader || m.identity.Program == 3) {
        m.mode = TMode::BootLoader;
        if (m.identity.Program == 3) m.identity.Program = 0x60;
    }
    if (!m.opt.UnitSerial.empty()) m.SetSerialLocked(m.opt.UnitSerial);
}

TEcuSim::~TEcuSim() { Stop(); }

bool TEcuSim::Start() {
    TImpl& m = *impl_;
    std::lock_guard lk(m.mu);
    if (m.running) return true;
    std::string error;
    if (!m.port->Open(m.opt.SerialPortName, error)) {
        m.lastError = error;
        return false;
    }
    m.slavePath = m.port->PeerPath();
    m.plugged = true;
    if (!m.opt.PortDir.empty()) {
        m.linkPath = m.opt.PortDir + "/" + (m.opt.PortName.empty() ? ComName(0) : m.opt.PortName);
        if (!m.port->MakeLink(m.linkPath, m.slavePath, error)) {
            m.lastError = error;
            m.linkPath.clear();
            m.port->Close();
            m.plugged = false;
            m.slavePath.clear();
            return false;
        }
    }
    m.running = true;
    m.stopRequested = false;
    m.thread = std::thread([&m] {
        TSimPort::PreciseTimers();
        m.Serve();
    });
    return true;
}

void TEcuSim::Stop() {
    TImpl& m = *impl_;
    {
        std::lock_guard lk(m.mu);
        if (!m.running) return;
        m.stopRequested = true;
    }
    m.port->Wake();
    m.thread.join();
    std::lock_guard lk(m.mu);
    // The link goes first: once closed, the terminal's number is anyone's.
    if (!m.linkPath.empty()) m.port->RemoveLink(m.linkPath);
    m.port->Close();
    m.linkPath.clear();
    m.slavePath.clear();
    m.plugged = false;
    m.running = false;
    m.cv.notify_all();
}

bool TEcuSim::IsRunning() const {
    std::lock_guard lk(impl_->mu);
    return impl_->running;
}

std::string TEcuSim::LastError() const {
    std::lock_guard lk(impl_->mu);
    return impl_->lastError;
}

std::string TEcuSim::SlavePath() const {
    std::lock_guard lk(impl_->mu);
    return impl_->slavePath;
}

std::string TEcuSim::LinkPath() const {
    std::lock_guard lk(impl_->mu);
    return impl_->linkPath;
}

std::string TEcuSim::ComName(int portIndex) { return "COM" + std::to_string(portIndex + 1); }

void TEcuSim::Unplug(bool removeLink) { impl_->RunControl(TImpl::TControl::Unplug, removeLink, std::nullopt); }

bool TEcuSim::Replug(std::optional<std::vector<uint8_t>> unitSerial) {
    return impl_->RunControl(TImpl::TControl::Replug, false, std::move(unitSerial));
}

bool TEcuSim::IsPluggedIn() const {
    std::lock_guard lk(impl_->mu);
    return impl_->plugged;
}

bool TEcuSim::IsConnected() const {
    std::lock_guard lk(impl_->mu);
    return impl_->connected;
}

bool TEcuSim::IsInBootLoader() const {
    std::lock_guard lk(impl_->mu);
    impl_->UpdateTimersLocked(Clock::now());
    return impl_->mode == TMode::BootLoader;
}

bool TEcuSim::IsResponsive() const {
    std::lock_guard lk(impl_->mu);
    return impl_->ResponsiveLocked(Clock::now());
}

void TEcuSim::Restart() {
    std::lock_guard lk(impl_->mu);
    impl_->ApplyAfterLocked(TAfter::Restart);
}

void TEcuSim::SetIdentity(const TSimIdentity& identity, bool sixBytes) {
    std::lock_guard lk(impl_->mu);
    impl_->identity = identity;
    impl_->sixBytes = sixBytes;
}

TSimIdentity TEcuSim::Identity() const {
    std::lock_guard lk(impl_->mu);
    return impl_->identity;
}

void TEcuSim::SetBootStatus(uint8_t status) {
    std::lock_guard lk(impl_->mu);
    impl_->bootStatus = status;
}

void TEcuSim::EnterBootLoader() {
    std::lock_guard lk(impl_->mu);
    impl_->modeAfterPause.reset();
    impl_->mode = TMode::BootLoader;
    impl_->connected = false;
    impl_->erased = impl_->handshaken = false;
}

void TEcuSim::LeaveBootLoader() {
    std::lock_guard lk(impl_->mu);
    impl_->modeAfterPause.reset();
    impl_->mode = TMode::Application;
    impl_->connected = false;
}

std::optional<TEcuSim::TShape> TEcuSim::Shape(uint8_t code) const {
    std::lock_guard lk(impl_->mu);
    const TSimItem* item = impl_->memory.Find(code);
    if (!item) return std::nullopt;
    return TShape{item->Rows, item->Columns, item->Width, item->Table, item->Vector, item->ReadOnly};
}

bool TEcuSim::HasItem(uint8_t code) const { return Shape(code).has_value(); }

void TEcuSim::RemoveItem(uint8_t code) {
    std::lock_guard lk(impl_->mu);
    impl_->memory.Remove(code);
}

std::vector<int> TEcuSim::Values(uint8_t code) const {
    std::lock_guard lk(impl_->mu);
    const TSimItem* item = impl_->memory.Find(code);
    return item ? item->Values : std::vector<int>{};
}

bool TEcuSim::SetValues(uint8_t code, const std::vector<int>& values) {
    std::lock_guard lk(impl_->mu);
    TSimItem* item = impl_->memory.Find(code);
    if (!item || values.size() != item->Values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i) item->Values[i] = values[i] & item->Mask();
    return true;
}

int TEcuSim::Value(uint8_t code, int index) const {
    std::lock_guard lk(impl_->mu);
    const TSimItem* item = impl_->memory.Find(code);
    if (!item || index < 0 || index >= item->Count()) return -1;
    return item->Values[size_t(index)];
}

bool TEcuSim::SetValue(uint8_t code, int index, int value) {
    std::lock_guard lk(impl_->mu);
    TSimItem* item = impl_->memory.Find(code);
    if (!item || index < 0 || index >= item->Count()) return false;
    item->Values[size_t(index)] = value & item->Mask();
    return true;
}

int TEcuSim::Cell(uint8_t code, int row, int column) const {
    std::lock_guard lk(impl_->mu);
    const TSimItem* item = impl_->memory.Find(code);
    if (!item || row < 0 || row >= item->Rows || column < 0 || column >= item->Columns) return -1;
    return item->Values[size_t(row * item->Columns + column)];
}

bool TEcuSim::SetCell(uint8_t code, int row, int column, int value) {
    std::lock_guard lk(impl_->mu);
    TSimItem* item = impl_->memory.Find(code);
    if (!item || row < 0 || row >= item->Rows || column < 0 || column >= item->Columns) return false;
    item->Values[size_t(row * item->Columns + column)] = value & item->Mask();
    return true;
}

std::vector<uint8_t> TEcuSim::RawBytes(uint8_t code) const {
    std::lock_guard lk(impl_->mu);
    std::vector<uint8_t> out;
    if (const TSimItem* item = impl_->memory.Find(code))
        for (int v : item->Values) PutValue(out, v, item->Width);
    return out;
}

std::vector<uint8_t> TEcuSim::UnitSerial() const {
    std::vector<uint8_t> out;
    for (int v : Values(kCodeUnitSerial)) out.push_back(uint8_t(v));
    return out;
}

void TEcuSim::SetUnitSerial(const std::vector<uint8_t>& serial) {
    std::lock_guard lk(impl_->mu);
    impl_->SetSerialLocked(serial);
}

void TEcuSim::SetInitRequest(int value) { SetValue(kCodeInitRequest, 0, value); }
void TEcuSim::SetRunState(int value) {
    std::lock_guard lk(impl_->mu);
    impl_->readyPending = false;
    if (TSimItem* rs = impl_->memory.Find(kCodeRunState)) rs->Values[0] = value & 0xFF;
}
void TEcuSim::SetConnectStatus(int value) { SetValue(kCodeConnectStatus, 0, value); }
void TEcuSim::SetRequiredToolVersion(int value) { SetValue(kCodeRequiredToolVersion, 0, value); }
void TEcuSim::SetInterfaceVersion(int value) { SetValue(kCodeInterfaceVersion, 0, value); }

void TEcuSim::ResetMemory() {
    std::lock_guard lk(impl_->mu);
    const std::vector<int> serial = impl_->memory.Find(kCodeUnitSerial)->Values;
    impl_->memory.ResetAll();
    impl_->memory.Find(kCodeUnitSerial)->Values = serial;
    impl_->readyPending = false;
}

void TEcuSim::InjectFault(const TSimMatch& match, const TSimFault& fault) {
    std::lock_guard lk(impl_->mu);
    impl_->faults.push_back({match, fault});
}

void TEcuSim::FailBusy(const TSimMatch& match, int count) {
    InjectFault(match, {TSimFaultKind::Busy, count, 0, {}});
}

void TEcuSim::Refuse(const TSimMatch& match, int count, uint8_t reason) {
    InjectFault(match, {TSimFaultKind::Refuse, count, reason, {}});
}

void TEcuSim::AnswerNegative(const TSimMatch& match, uint8_t reason, int count) {
    InjectFault(match, {TSimFaultKind::Negative, count, reason, {}});
}

void TEcuSim::Silence(const TSimMatch& match, int count) {
    InjectFault(match, {TSimFaultKind::Silence, count, 0, {}});
}

void TEcuSim::CorruptChecksum(const TSimMatch& match, int count) {
    InjectFault(match, {TSimFaultKind::BadChecksum, count, 0, {}});
}

void TEcuSim::CorruptEcho(const TSimMatch& match, int count) {
    InjectFault(match, {TSimFaultKind::BadEcho, count, 0, {}});
}

void TEcuSim::AnswerRaw(const TSimMatch& match, std::vector<uint8_t> bytes, int count) {
    InjectFault(match, {TSimFaultKind::Raw, count, 0, std::move(bytes)});
}

void TEcuSim::SwallowEcho(const TSimMatch& match, int count) {
    InjectFault(match, {TSimFaultKind::NoEcho, count, 0, {}});
}

void TEcuSim::AnswerLate(const TSimMatch& match, int delayMs, int count) {
    InjectFault(match, {TSimFaultKind::Late, count, 0, {}, delayMs});
}

void TEcuSim::ClearFaults() {
    std::lock_guard lk(impl_->mu);
    impl_->faults.clear();
}

int TEcuSim::PendingFaults() const {
    std::lock_guard lk(impl_->mu);
    return int(std::count_if(impl_->faults.begin(), impl_->faults.end(),
                             [](const TImpl::TFaultEntry& e) { return e.Fault.Count != 0; }));
}

int TEcuSim::RequestCount() const {
    std::lock_guard lk(impl_->mu);
    return impl_->requests;
}

int TEcuSim::RequestCount(const TSimMatch& match) const {
    std::lock_guard lk(impl_->mu);
    int total = 0;
    for (const auto& [key, n] : impl_->counts) {
        const auto dir = TSimDirection(key.first);
        // Frames of groups the unit does not know count only for Any.
        if (dir == TSimDirection::Any && match.Direction != TSimDirection::Any) continue;
        if (Matches(match, dir, key.second)) total += n;
    }
    return total;
}

int TEcuSim::BadChecksumCount() const {
    std::lock_guard lk(impl_->mu);
    return impl_->badChecksums;
}

uint64_t TEcuSim::BytesReceived() const {
    std::lock_guard lk(impl_->mu);
    return impl_->bytesIn;
}

std::vector<TSimRequest> TEcuSim::LastFrames() const {
    std::lock_guard lk(impl_->mu);
    return {impl_->frames.begin(), impl_->frames.end()};
}

void TEcuSim::ClearLog() {
    std::lock_guard lk(impl_->mu);
    impl_->requests = 0;
    impl_->badChecksums = 0;
    impl_->bytesIn = 0;
    impl_->counts.clear();
    impl_->frames.clear();
}

bool TEcuSim::WaitForRequests(int count, int timeoutMs) const {
    std::unique_lock lk(impl_->mu);
    return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return impl_->requests >= count; });
}

int TEcuSim::RecordsReceived() const {
    std::lock_guard lk(impl_->mu);
    return impl_->records;
}

std::vector<std::vector<uint8_t>> TEcuSim::BootRecords() const {
    std::lock_guard lk(impl_->mu);
    return impl_->bootRecords;
}

std::map<uint32_t, uint8_t> TEcuSim::FirmwareImage() const {
    std::lock_guard lk(impl_->mu);
    return impl_->image;
}

bool TEcuSim::HasApplication() const {
    std::lock_guard lk(impl_->mu);
    return impl_->hasApplication;
}

void TEcuSim::AnswerErase(uint8_t status, int count) {
    AnswerRaw(TSimMatch::Command(kCmdErase), Positive({status}), count);
}

int TEcuSim::EraseCount() const {
    std::lock_guard lk(impl_->mu);
    return impl_->erases;
}

}  // namespace kuv::ecusim
