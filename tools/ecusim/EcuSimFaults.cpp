// The unit's faults and timing: the faults a test injects and the answers
// they give, the log of requests, and the pauses of a restart and of the
// way into the boot loader.
#include "tools/ecusim/EcuSimUnit.h"

namespace kuv::ecusim {

// Applies deadlines lazily, whenever a query or frame calls it. Once the unresponsive pause ends,
// the pending mode takes over. Once the not-ready time ends, the run-state item reads ready.
void TEcuSim::TImpl::UpdateTimersLocked(Clock::time_point now) {
    if (modeAfterPause && now >= unresponsiveUntil) {
        mode = *modeAfterPause;
        modeAfterPause.reset();
    }
    if (readyPending && now >= notReadyUntil) {
        if (TSimItem* rs = memory.Find(kCodeRunState)) rs->Values[0] = kRunStateReady;
        readyPending = false;
    }
}

void TEcuSim::TImpl::BeginRestartLocked(TMode next, int pauseMs, int notReadyMs) {
    const auto now = Clock::now();
    connected = false;
    unresponsiveUntil = now + std::chrono::milliseconds(pauseMs);
    // The not-ready span starts where the pause ends. With pauseMs 500 and notReadyMs 200, the
    // mode switches at now + 500 and the unit reads ready at now + 700.
    notReadyUntil = unresponsiveUntil + std::chrono::milliseconds(notReadyMs);
    modeAfterPause = next;
    // Only a restart into the application passes through not-ready; boot entry goes straight to
    // its mode after the pause.
    if (next == TMode::Application) {
        if (TSimItem* rs = memory.Find(kCodeRunState)) rs->Values[0] = kRunStateNotReady;
        readyPending = true;
    }
    erased = handshaken = false;
    // A zero pause takes effect at once instead of waiting for the next timer update.
    UpdateTimersLocked(now);
}

void TEcuSim::TImpl::ApplyAfterLocked(TAfter after) {
    switch (after) {
    case TAfter::Nothing: break;
    case TAfter::Restart:
    case TAfter::StartApplication:
        // A restart command and the end of a download take the same path, with the same pause and
        // not-ready times.
        BeginRestartLocked(TMode::Application, opt.RestartUnresponsiveMs, opt.RestartNotReadyMs);
        break;
    case TAfter::EnterBootLoader: BeginRestartLocked(TMode::BootLoader, opt.BootEntryMs, 0); break;
    }
}

void TEcuSim::TImpl::LogFrameLocked(const std::vector<uint8_t>& frame) {
    // A one-byte frame is logged under code 0.
    LogFrameLocked(frame, DirectionOf(frame[0]), frame.size() > 1 ? frame[1] : 0);
}

void TEcuSim::TImpl::LogFrameLocked(const std::vector<uint8_t>& frame, TSimDirection dir, int code) {
    ++requests;
    // These per-(direction, code) counts feed RequestCount(match); frames keeps only the most
    // recent entries.
    ++counts[{int(dir), code}];
    frames.push_back({frame[0], frame.size() > 1 ? frame[1] : uint8_t(0), frame, {}});
    while (frames.size() > std::max<size_t>(opt.FrameLogSize, 1)) frames.pop_front();
    // Wakes WaitForRequests.
    cv.notify_all();
}

// Returns the first matching entry in insertion order whose count is not zero. A positive count
// goes down by one per use. A negative count never runs out. Spent entries stay in the list.
std::optional<TSimFault> TEcuSim::TImpl::TakeFaultLocked(TSimDirection dir, int code) {
    for (auto& e : faults) {
        if (e.Fault.Count == 0 || !Matches(e.Match, dir, code)) continue;
        if (e.Fault.Count > 0) --e.Fault.Count;
        return e.Fault;
    }
    return std::nullopt;
}

// Kinds that serve the request normally (BadChecksum, BadEcho, Late) let its side effects happen,
// such as a write or connect. The other kinds never reach ServeLocked.
TReply TEcuSim::TImpl::FaultReplyLocked(const TSimFault& fault, uint8_t header, uint8_t code, const std::vector<uint8_t>& payload) {
    TReply reply;
    switch (fault.Kind) {
    case TSimFaultKind::Busy: return {BusyAnswer(code)};
    case TSimFaultKind::Refuse:
        // The refusal reason must carry the kReasonRefused bits; a reason without them is replaced
        // by kReasonRefused alone.
        return {Refusal(code, (fault.Reason & kReasonRefused) ? fault.Reason : kReasonRefused)};
    case TSimFaultKind::Negative: return {NegativeAnswer(code, fault.Reason)};
    case TSimFaultKind::Silence: return {};
    case TSimFaultKind::Raw: {
        TReply raw;
        raw.Answer = fault.Bytes;
        // A Raw fault without bytes sends 1 to 8 random bytes.
        if (raw.Answer.empty()) {
            const int n = 1 + int(rng() % 8);
            for (int i = 0; i < n; ++i) raw.Answer.push_back(uint8_t(rng()));
        }
        return raw;
    }
    case TSimFaultKind::BadChecksum:
        reply = ServeLocked(header, code, payload);
        // XOR with 0x5A always changes the last byte, the checksum position.
        if (!reply.Answer.empty()) reply.Answer.back() ^= 0x5A;
        return reply;
    case TSimFaultKind::BadEcho:
        reply = ServeLocked(header, code, payload);
        // The serving thread flips a bit of the last echoed byte when it sees this flag.
        reply.CorruptEcho = true;
        return reply;
    case TSimFaultKind::NoEcho:
        // The request is neither served nor answered, and its echo is dropped too.
        reply.DropEcho = true;
        return reply;
    case TSimFaultKind::Late:
        // The lateness comes from the fault's DelayMs, which ReplyLocked adds to this reply.
        return ServeLocked(header, code, payload);
    }
    return reply;
}

// --- public surface -------------------------------------------------------

bool TEcuSim::IsResponsive() const {
    std::lock_guard lk(impl_->mu);
    return impl_->ResponsiveLocked(Clock::now());
}

void TEcuSim::Restart() {
    std::lock_guard lk(impl_->mu);
    // Same effect as a restart command: unresponsive for RestartUnresponsiveMs, then not ready.
    impl_->ApplyAfterLocked(TAfter::Restart);
}

void TEcuSim::InjectFault(const TSimMatch& match, const TSimFault& fault) {
    std::lock_guard lk(impl_->mu);
    // Appending means a fault added earlier wins when several match the same request.
    impl_->faults.push_back({match, fault});
}

void TEcuSim::FailBusy(const TSimMatch& match, int count) {
    // The initializer order is kind, count, reason, bytes, and then delay where given.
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
    // Counts entries not yet spent; one with a negative count stays pending for good.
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
        // Matches decides by the stored direction and code, so a code-free match adds up every
        // code in its direction.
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
    // Only the log and counters reset; faults and unit state stay.
    impl_->requests = 0;
    impl_->badChecksums = 0;
    impl_->bytesIn = 0;
    impl_->counts.clear();
    impl_->frames.clear();
}

bool TEcuSim::WaitForRequests(int count, int timeoutMs) const {
    std::unique_lock lk(impl_->mu);
    // Counts requests since the last ClearLog, so a test that clears the log should wait for the
    // total from that point. Returns false on timeout.
    return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return impl_->requests >= count; });
}

}  // namespace kuv::ecusim
