/*
 * Builds the far end's standard answers, each closed by its byte sum, and keeps the scripted far
 * end's state under one lock. A line hands each batch of bytes from the PC to Take, together with
 * the time they arrived. TakeByte logs each byte, echoes it, cuts frames by their header and
 * answers each complete frame with the next queued answer, or else the responder's. The replies
 * come back as timed pieces, and the line must send each piece its delay after the arrival time.
 */
#include "ScriptedUnit.h"

#include <algorithm>

namespace kuv::test {

namespace {

constexpr int kFrameGapMs = 100;  // an incomplete frame older than this is dropped

// Bytes a frame needs in all, once enough of it is there to tell; 0: not yet.
size_t FrameLength(const TBytes& partial, bool boot) {
    if (partial.empty()) return 0;
    // In boot mode these checks run before the header rule, which would cut an 'S' record (0x53)
    // at 3 + 3 = 6 bytes; here a count of 5 in the third byte makes 8.
    if (boot && partial[0] == 0x93) return 2;  // handshake: 93 93
    if (boot && partial[0] == 'S') return partial.size() >= 3 ? size_t(partial[2]) + 3 : 0;  // 'S', type, count, ...
    const int l = partial[0] & 7;
    if (l < 7) return size_t(2 + l + 1);
    if (partial.size() < 3) return 0;
    return size_t(partial[2]) + 3;
}

}  // namespace

uint8_t Sum(const TBytes& bytes) {
    uint8_t s = 0;
    for (uint8_t b : bytes) s = uint8_t(s + b);
    return s;
}

TBytes WithChecksum(TBytes bytes) {
    bytes.push_back(Sum(bytes));
    return bytes;
}

TBytes Positive(const TBytes& data) {
    TBytes a {0x53, uint8_t(data.size())};
    a.insert(a.end(), data.begin(), data.end());
    return WithChecksum(a);
}

TBytes Busy() { return WithChecksum({0x96, 0x00}); }
TBytes Negative(uint8_t reason) { return WithChecksum({0xCA, 0x00, reason}); }

void TScriptedUnit::QueueAnswer(TBytes answer, TPause pause) {
    std::lock_guard g(Lock_);
    Answers_.push_back({std::move(answer), pause});
}

void TScriptedUnit::SetResponder(TResponder responder) {
    std::lock_guard g(Lock_);
    Responder_ = std::move(responder);
}

void TScriptedUnit::SetEcho(bool on) {
    std::lock_guard g(Lock_);
    Echo_ = on;
}

void TScriptedUnit::CorruptEchoOfNextFrame() {
    std::lock_guard g(Lock_);
    CorruptEcho_ = true;
}

void TScriptedUnit::SetBootFraming(bool on) {
    std::lock_guard g(Lock_);
    BootFraming_ = on;
}

void TScriptedUnit::SetFraming(bool on) {
    std::lock_guard g(Lock_);
    Framing_ = on;
}

std::vector<TBytes> TScriptedUnit::Frames() const {
    std::lock_guard g(Lock_);
    return Frames_;
}

TBytes TScriptedUnit::Received() const {
    std::lock_guard g(Lock_);
    return Received_;
}

void TScriptedUnit::ClearLog() {
    std::lock_guard g(Lock_);
    Frames_.clear();
    Received_.clear();
}

void TScriptedUnit::Take(const uint8_t* bytes, size_t count, int64_t nowMs, std::vector<TTimedBytes>& out) {
    std::lock_guard g(Lock_);
    for (size_t i = 0; i < count; ++i) TakeByte(bytes[i], nowMs, out);
}

void TScriptedUnit::TakeByte(uint8_t b, int64_t nowMs, std::vector<TTimedBytes>& out) {
    Received_.push_back(b);
    // Immediate bytes go into the last piece when it has no delay, or else into a new zero-delay
    // piece after it, so they never join a delayed piece.
    auto now = [&out]() -> TBytes& {
        if (out.empty() || out.back().DelayMs != 0) out.push_back({});
        return out.back().Bytes;
    };
    if (!Framing_) {
        if (Echo_) now().push_back(b);
        return;
    }
    if (!Partial_.empty() && nowMs - PartialSinceMs_ > kFrameGapMs) Partial_.clear();
    if (Partial_.empty()) PartialSinceMs_ = nowMs;
    Partial_.push_back(b);
    const size_t need = FrameLength(Partial_, BootFraming_);
    const bool complete = need != 0 && Partial_.size() >= need;
    if (Echo_) now().push_back(complete && CorruptEcho_ ? uint8_t(b ^ 0xFF) : b);
    if (!complete) return;
    // Corruption is disarmed only by a completed frame, so bytes of an unfinished one leave it
    // armed.
    CorruptEcho_ = false;
    Frames_.push_back(Partial_);
    TAnswer answer;
    if (!Answers_.empty()) {
        answer = std::move(Answers_.front());
        Answers_.pop_front();
    } else if (Responder_) {
        answer.Bytes = Responder_(Partial_);
    }
    Partial_.clear();
    // With a pause, the first Before bytes go now and the rest Ms later: a 6-byte answer with
    // pause {2, 30} sends 2 now and 4 at 30 ms. A Before beyond the answer's end, or Ms of 0,
    // sends it all now.
    const size_t split = answer.Pause.Ms > 0 ? std::min(answer.Pause.Before, answer.Bytes.size()) : answer.Bytes.size();
    TBytes& first = now();
    first.insert(first.end(), answer.Bytes.begin(), answer.Bytes.begin() + long(split));
    if (split < answer.Bytes.size())
        out.push_back({answer.Pause.Ms, TBytes(answer.Bytes.begin() + long(split), answer.Bytes.end())});
}

}  // namespace kuv::test
