// The unit's frames and answers: where a frame ends, what each request
// gets (the command set, item reads and writes), and the request log entry
// of every frame.
#include "tools/ecusim/EcuSimUnit.h"

namespace kuv::ecusim {

// Returns the full length of the frame being received, or 0 while the bytes so far cannot tell it
// yet.
size_t TEcuSim::TImpl::FrameLengthLocked() const {
    if (rx.empty()) return 0;
    if (mode == TMode::BootLoader) {
        // In the boot loader, a handshake is 2 bytes and an S-record is 3 plus its count byte:
        // 'S', type, count, then count bytes.
        if (rx[0] == kBootHandshake) return 2;
        if (rx[0] == 'S') return rx.size() >= 3 ? size_t(3) + rx[2] : 0;
    }
    // Header bits 0–2 below 7 give the payload size directly: header, code, payload and checksum.
    // A header ending in 2 makes a 5-byte frame.
    const int l = rx[0] & 7;
    if (l < 7) return size_t(3 + l);
    if (rx.size() < 3) return 0;
    // With 7, a length byte follows the code, counting itself plus the data. For rx[2] = 5, the
    // payload is 4 bytes and the frame is 8.
    const size_t payload = rx[2] >= 1 ? size_t(rx[2] - 1) : 0;
    return 3 + payload + 1;
}

// Every frame is logged, even when the unit is unresponsive. The answer, including an empty one,
// is then written into that log entry.
TReply TEcuSim::TImpl::HandleFrameLocked(const std::vector<uint8_t>& frame) {
    const auto now = Clock::now();
    UpdateTimersLocked(now);
    const bool responsive = ResponsiveLocked(now);

    if (mode == TMode::BootLoader && frame[0] == kBootHandshake) {
        LogFrameLocked(frame, TSimDirection::BootHandshake, kBootHandshake);
        TReply r;
        // A handshake whose two bytes differ gets no answer at all.
        if (responsive && frame[1] == kBootHandshake) {
            // A handshake before any erase is still acknowledged, but later records stay refused
            // until an erase and another handshake.
            handshaken = erased;
            r.Answer = {kBootAck, kBootAck};
            if (auto fault = TakeFaultLocked(TSimDirection::BootHandshake, kBootHandshake))
                r = BootFaultLocked(*fault, r);
        }
        frames.back().Answer = r.Answer;
        return r;
    }
    if (mode == TMode::BootLoader && frame[0] == 'S') {
        // Logging under records + 1 matches the code BootRecordLocked looks up faults by.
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

TReply TEcuSim::TImpl::ReplyLocked(const std::vector<uint8_t>& frame, bool responsive) {
    // An unresponsive unit answers nothing, and a bad checksum is answered before any fault is
    // taken. Neither case uses up an injected fault.
    if (!responsive) return {};
    const uint8_t header = frame[0];
    const uint8_t code = frame[1];
    // The last byte must equal the sum of every byte before it.
    if (Sum(frame.data(), frame.size() - 1) != frame.back()) {
        ++badChecksums;
        return {NegativeAnswer(code, kReasonBadChecksum)};
    }
    // A header ending in 7 adds a length byte, which the payload skips along with the trailing
    // checksum.
    const size_t payloadStart = (header & 7) == 7 ? 3 : 2;
    const std::vector<uint8_t> payload(frame.begin() + long(payloadStart), frame.end() - 1);

    if (auto fault = TakeFaultLocked(DirectionOf(header), code)) {
        TReply reply = FaultReplyLocked(*fault, header, code, payload);
        reply.DelayMs += fault->DelayMs;
        return reply;
    }
    TReply reply = ServeLocked(header, code, payload);
    // The default delay applies only when serving set none (an erase sets EraseMs). Faulted
    // replies never get it.
    if (reply.DelayMs == 0) reply.DelayMs = opt.AnswerDelayMs;
    return reply;
}

std::vector<uint8_t> TEcuSim::TImpl::IdentityBytesLocked() const {
    // In the boot loader, the program byte reads 3 whatever the identity says.
    const uint8_t program = mode == TMode::BootLoader ? 3 : identity.Program;
    std::vector<uint8_t> id{identity.Family, program, identity.FwMinor, identity.FwMajor};
    // sixBytes adds two more identity bytes to the four.
    if (sixBytes) {
        id.push_back(identity.BootAppCode);
        id.push_back(identity.Extra);
    }
    return id;
}

TReply TEcuSim::TImpl::ServeLocked(uint8_t header, uint8_t code, const std::vector<uint8_t>& payload) {
    // Group 0 holds system commands, which work in either mode and without a connect. Every other
    // group is refused in the boot loader and needs a known item code.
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
        // Group 9 returns all of an item's values and takes no payload.
        if (!payload.empty()) return {Refusal(code, kReasonBadLength)};
        std::vector<uint8_t> data;
        for (int v : item->Values) PutValue(data, v, item->Width);
        return {Positive(std::move(data))};
    }
    default: return {Refusal(code, kReasonUnknownCode)};
    }
}

TReply TEcuSim::TImpl::SystemLocked(uint8_t command, const std::vector<uint8_t>& payload) {
    switch (command) {
    case kCmdConnect:
        // Connect needs exactly one payload byte, equal to kConnectKey.
        if (payload.size() != 1 || payload[0] != kConnectKey) return {Refusal(command, kReasonBadKey)};
        connected = true;
        return {Positive({})};
    case kCmdDisconnect: connected = false; return {Positive({})};
    case kCmdIdentity: return {Positive(IdentityBytesLocked())};
    case kCmdBootStatus: {
        const TSimItem* rs = memory.Find(kCodeRunState);
        // In the boot loader, this reports the settable bootStatus only while an application
        // exists. In the application, it reports the run-state value, or ready if that item is
        // absent.
        const uint8_t inBoot = hasApplication ? bootStatus : kBootStatusNoApplication;
        return {Positive({mode == TMode::BootLoader ? inBoot : uint8_t(rs ? rs->Values[0] : kRunStateReady)})};
    }
    case kCmdErase: {
        // An erase wipes the whole download and asks for a new handshake. The positive answer is
        // held back by EraseMs, as if erasing took that long.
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
        // The configured answer is cut to kMaxRestartAnswer bytes.
        if (data.size() > kMaxRestartAnswer) data.resize(kMaxRestartAnswer);
        TReply r{Positive(std::move(data))};
        // Both outcomes restart into the application; the serving thread applies this after
        // sending the delay.
        r.After = mode == TMode::BootLoader ? TAfter::StartApplication : TAfter::Restart;
        return r;
    }
    default: return {Refusal(command, kReasonUnknownCode)};
    }
}

// The payload shape must fit the item: none for a scalar, an index for a vector, a row and column
// for a table. The index is row * Columns + column, so in a 4×3 table, {2, 1} reads Values[7].
TReply TEcuSim::TImpl::ReadValueLocked(const TSimItem& item, uint8_t code, const std::vector<uint8_t>& p) {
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

TReply TEcuSim::TImpl::ReadArrayLocked(const TSimItem& item, uint8_t code, const std::vector<uint8_t>& p) {
    std::vector<uint8_t> data;
    // A whole table comes back in one answer only if it fits kMaxAnswerData bytes; otherwise it
    // must be read a row at a time by row index.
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

// The payload carries the same index bytes as a read, followed by one value of Width bytes. The
// value is always taken from the last Width bytes, so for a width-2 vector, p[0] is the index and
// p[1..2] the value.
TReply TEcuSim::TImpl::WriteValueLocked(TSimItem& item, uint8_t code, const std::vector<uint8_t>& p) {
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
    // Writing the enter-boot value to the run state is answered normally first. The serving thread
    // then makes the unit unresponsive for BootEntryMs before it enters the boot loader.
    if (code == kCodeRunState && value == kRunStateEnterBoot) r.After = TAfter::EnterBootLoader;
    return r;
}

// A vector or scalar takes all its values at once, Count × Width bytes. A table takes one row: a
// row index, then Columns × Width bytes, which is 7 bytes for 3 columns of width 2.
TReply TEcuSim::TImpl::WriteArrayLocked(TSimItem& item, uint8_t code, const std::vector<uint8_t>& p) {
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

}  // namespace kuv::ecusim
