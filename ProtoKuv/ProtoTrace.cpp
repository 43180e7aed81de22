/*
 * Records the protocol trace in a ring of at most kTraceRecords records and renders it as text.
 * Sent, EndAttempt and Port append records through Next, which grows the ring until it is full and
 * then overwrites the oldest. Answer bytes gather in a pending buffer until EndAttempt claims
 * them, or until the next Sent or Port flushes them as a Received record without an outcome.
 * BadEcho and Follow only amend the newest record, so each must come right after the Sent or
 * EndAttempt it belongs to. Text walks the records oldest first and lines their notes up at column
 * 48.
 */
#include "ProtoKuv/ProtoTrace.h"

#include "ProtoKuv/LinkLayer.h"
#include "common/Text.h"

#include <cinttypes>
#include <cstdio>

namespace kuv::proto {

namespace {

// Each byte becomes two digits from kHexDigits, high nibble first, with one space between bytes,
// so n bytes give 3n-1 characters, within the 3n reserved.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) text += ' ';
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Always two upper-case digits, so 14 gives "0x0E"; the eight characters hold the four written and
// the terminator.
std::string Code(uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// The outcome of an attempt from its error word and the answer bytes read.
TTraceOutcome OutcomeOf(int32_t flags, const std::vector<uint8_t>& answer) {
    // The error bits as the protocol object sets them (ProtoKuvIntf.h).
    constexpr int32_t kShort = 0x01, kNegative = 0x02, kRefused = 0x04, kEcho = 0x08, kChecksum = 0x10,
                      kNoAnswer = 0x20, kWrite = 0x80, kBusy = 0x100;
    // The checks run in order of precedence: a write failure, a bad echo, a refusal or a busy
    // answer decide before the answer bytes are looked at, so flags 0x06 still read as refused.
    if (flags == 0) return TTraceOutcome::Positive;
    if (flags & kWrite) return TTraceOutcome::WriteFailed;
    if (flags & kEcho) return TTraceOutcome::BadEcho;
    if (flags & kRefused) return TTraceOutcome::Refused;
    if (flags & kBusy) return TTraceOutcome::Busy;
    // Some error bit is set, but no byte arrived at all.
    if (answer.empty()) return TTraceOutcome::TimeOut;
    if (flags & kNoAnswer) {
        // A busy or negative answer whose checksum is wrong counts as none.
        const uint8_t first = answer.front();
        if (first == kAnswerBusy || first == kAnswerNegative) return TTraceOutcome::BadChecksum;
        // A 0x53 that set kNoAnswer stopped before its end; any other first byte is of no known
        // kind.
        return first == kAnswerPositive ? TTraceOutcome::ShortAnswer : TTraceOutcome::Unrecognised;
    }
    // Below kNoAnswer, the checksum comes before negative and short, so flags 0x12 read as a bad
    // checksum.
    if (flags & kChecksum) return TTraceOutcome::BadChecksum;
    if (flags & kNegative) return TTraceOutcome::Negative;
    if (flags & kShort) return TTraceOutcome::ShortAnswer;
    return TTraceOutcome::Unrecognised;
}

}  // namespace

const char* OutcomeText(TTraceOutcome outcome) {
    switch (outcome) {
        case TTraceOutcome::None: return "";
        case TTraceOutcome::Positive: return "positive";
        case TTraceOutcome::Busy: return "busy";
        case TTraceOutcome::Negative: return "negative";
        case TTraceOutcome::Refused: return "refused";
        case TTraceOutcome::TimeOut: return "time-out";
        case TTraceOutcome::ShortAnswer: return "answer cut short";
        case TTraceOutcome::BadChecksum: return "bad checksum";
        case TTraceOutcome::BadEcho: return "bad echo";
        case TTraceOutcome::Unrecognised: return "unrecognised answer";
        case TTraceOutcome::WriteFailed: return "write refused by the system";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// Only the function group and the second byte decide; the length bits 2-0 of the header are masked
// off. For example, 0x0A 0x0E is group 0x08 and gives "read item 0x0E". Fewer than two bytes, or a
// group not listed, give an empty name.
std::string DescribeRequest(const uint8_t* bytes, int count) {
    if (count < 2) return {};
    const uint8_t group = bytes[0] & 0xF8;
    const uint8_t second = bytes[1];
    switch (group) {
        case 0x00:
            switch (second) {
                case 0x00: return "connect";
                case 0x01: return "disconnect";
                case 0x02: return "identity";
                case 0x09: return "erase";
                case 0x0B: return "boot status";
                case 0x12: return "restart";
                default: return "command " + Code(second);
            }
        case 0x08: return "read item " + Code(second);
        case 0x10: return "write item " + Code(second);
        case 0x28: return "read item " + Code(second) + " (array)";
        case 0x30: return "write item " + Code(second) + " (array)";
        case 0x48: return "read block " + Code(second);
        default: return {};
    }
}

// Reserving the whole ring means emplace_back never reallocates, so last_ keeps pointing at a live
// record.
TProtoTrace::TProtoTrace() {
    ring_.reserve(kTraceRecords);
    pending_.reserve(kFrameBufferBytes);
}

TTraceRecord& TProtoTrace::Next(int64_t nowMs, TTraceKind kind) {
    if (!haveOrigin_) {
        originMs_ = nowMs;
        haveOrigin_ = true;
    }
    TTraceRecord* record;
    // For example, with 4000 records kept, the 4001st overwrites index 0 and next_ becomes 1.
    if (ring_.size() < kTraceRecords) {
        record = &ring_.emplace_back();
    } else {
        // The oldest record makes room; its buffers are used again.
        record = &ring_[next_];
        next_ = (next_ + 1) % kTraceRecords;
        ++dropped_;
        record->Bytes.clear();
        record->Echo.clear();
        record->Text.clear();
    }
    record->AtMs = nowMs;
    record->OriginMs = originMs_;
    record->Kind = kind;
    // Every field is set again, since a reused record still holds the values of its earlier use.
    record->Outcome = TTraceOutcome::None;
    record->Follow = TTraceFollow::None;
    record->Attempt = record->Retries = 0;
    record->Port = -1;
    last_ = record;
    return *record;
}

// The bytes are filed as a record of their own before the event that follows them, so the records
// stay in time order.
void TProtoTrace::FlushPending(int64_t nowMs) {
    if (pending_.empty()) return;
    TTraceRecord& record = Next(nowMs, TTraceKind::Received);
    record.Bytes.assign(pending_.begin(), pending_.end());
    pending_.clear();
}

// The pending bytes are flushed first, so answer bytes read before this frame are not mistaken for
// its answer.
void TProtoTrace::Sent(int64_t nowMs, const uint8_t* bytes, int count, bool describe) {
    FlushPending(nowMs);
    TTraceRecord& record = Next(nowMs, TTraceKind::Sent);
    record.Bytes.assign(bytes, bytes + count);
    if (describe) record.Text = DescribeRequest(bytes, count);
}

void TProtoTrace::BadEcho(const uint8_t* echo, int count) {
    // When any record came after the frame, the echo is not kept.
    if (last_ && last_->Kind == TTraceKind::Sent) last_->Echo.assign(echo, echo + count);
}

void TProtoTrace::EndAttempt(int64_t nowMs, int32_t errorFlags) {
    // A record is added even when nothing arrived; Text then shows "(nothing)" with the outcome.
    TTraceRecord& record = Next(nowMs, TTraceKind::Received);
    record.Bytes.assign(pending_.begin(), pending_.end());
    pending_.clear();
    record.Outcome = OutcomeOf(errorFlags, record.Bytes);
}

void TProtoTrace::Follow(TTraceFollow follow, int attempt, int retries) {
    // Anything recorded after EndAttempt makes the follow-up go unrecorded.
    if (!last_ || last_->Kind != TTraceKind::Received) return;
    last_->Follow = follow;
    last_->Attempt = attempt;
    last_->Retries = retries;
}

void TProtoTrace::Port(int64_t nowMs, TTraceKind kind, int port, std::string text) {
    FlushPending(nowMs);
    TTraceRecord& record = Next(nowMs, kind);
    record.Port = port;
    record.Text = std::move(text);
}

std::vector<TTraceRecord> TProtoTrace::Records() const {
    std::vector<TTraceRecord> records;
    records.reserve(ring_.size());
    // Once the ring is full, next_ is the oldest record; before that, next_ stays 0 and insertion
    // order is already oldest first.
    for (size_t i = 0; i < ring_.size(); ++i) records.push_back(ring_[(next_ + i) % ring_.size()]);
    return records;
}

std::string TProtoTrace::Text(const std::string& libraryVersion) const {
    std::string text = "KUV protocol trace (ProtoKuv " + libraryVersion + "): " + std::to_string(ring_.size()) +
                       " records";
    if (dropped_) text += ", " + std::to_string(dropped_) + " older ones dropped";
    text += "\nms since the connection attempt began; -> sent, <- received, hex bytes\n";
    for (const TTraceRecord& r : Records()) {
        char at[32];
        // Each record counts from the origin in force when it was made, so records from before a
        // new Connect keep their own base.
        std::snprintf(at, sizeof at, "%8" PRId64 "  ", r.AtMs - r.OriginMs);
        std::string line = at;
        std::string note;
        switch (r.Kind) {
            case TTraceKind::Sent:
                line += "->    " + Hex(r.Bytes);
                note = r.Text;
                if (!r.Echo.empty()) note += (note.empty() ? "" : ", ") + std::string("read back ") + Hex(r.Echo);
                break;
            case TTraceKind::Received: {
                line += "<-    " + (r.Bytes.empty() ? std::string("(nothing)") : Hex(r.Bytes));
                note = OutcomeText(r.Outcome);
                // The reason is the third byte of the negative answer: 0xCA, one byte, then the
                // reason.
                if ((r.Outcome == TTraceOutcome::Negative || r.Outcome == TTraceOutcome::Refused) && r.Bytes.size() >= 3)
                    note += " (reason " + Code(r.Bytes[2]) + ")";
                const std::string sep = note.empty() ? "" : ", ";
                if (r.Follow == TTraceFollow::Retry)
                    note += sep + "retry " + std::to_string(r.Attempt) + " of " + std::to_string(r.Retries);
                else if (r.Follow == TTraceFollow::GaveUp)
                    note += sep + "gave up after " + std::to_string(r.Attempt) + " attempts";
                else if (r.Follow == TTraceFollow::Dropped)
                    note += sep + "gave up after " + std::to_string(r.Attempt) + " attempts, connection dropped";
                break;
            }
            // Port index 0 prints as COM1.
            case TTraceKind::PortOpened: line += "port  COM" + std::to_string(r.Port + 1) + " opened"; break;
            case TTraceKind::PortFailed:
                line += "port  COM" + std::to_string(r.Port + 1) + " did not open: " + r.Text;
                break;
            case TTraceKind::PortClosed: line += "port  COM" + std::to_string(r.Port + 1) + " closed"; break;
        }
        if (!note.empty()) {
            // A line already 48 characters long or more gets two spaces before its note instead.
            if (line.size() < 48) line.resize(48, ' ');
            else line += "  ";
            line += note;
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace kuv::proto
