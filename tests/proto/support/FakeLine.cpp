/*
 * A simulated serial line and port that run on a virtual clock in place of a real device. Bytes
 * the PC writes are handed to Take at the current time, and its timed replies are queued in order
 * of arrival. A read takes bytes from that queue and moves the clock forward to each byte's
 * arrival or to the read's deadline. TFakePorts keeps the lines by index and creates ports. A port
 * opens a line by index and marks it taken, so a second port gets Busy; it releases the line on
 * Close or when destroyed.
 */
#include "FakeLine.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kuv::test {

using proto::TSerialTimeouts;

// --- line ---------------------------------------------------------------------------

void TFakeLine::SendLater(const TBytes& bytes, int delayMs) { Arrive(bytes, NowMs() + delayMs); }

void TFakeLine::Arrive(const TBytes& bytes, int64_t atMs) {
    // After everything due no later, so bytes of one moment keep their order.
    auto at = std::find_if(Incoming_.begin(), Incoming_.end(), [atMs](const TArrival& a) { return a.AtMs > atMs; });
    // insert returns the new byte's position, and +1 places the next byte after it, so the bytes
    // of one call stay in order. Example: with arrivals at 5, 5, 7, bytes {a, b} at 5 become 5, 5,
    // a, b, 7.
    for (uint8_t b : bytes) at = Incoming_.insert(at, {atMs, b}) + 1;
}

void TFakeLine::FromPc(const uint8_t* bytes, int count) {
    std::vector<TTimedBytes> reply;
    const int64_t now = NowMs();
    Take(bytes, size_t(count), now, reply);
    // Each reply's delay counts from the moment of the write.
    for (const auto& r : reply) Arrive(r.Bytes, now + r.DelayMs);
}

// The COMMTIMEOUTS read rule: all `count` bytes, or until the total time-out
// runs out, or the interval passes after a byte without the next one.
int TFakeLine::ToPc(uint8_t* buffer, int count, const TSerialTimeouts& t) {
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    const bool totalUsed = t.ReadTotalMultiplierMs != 0 || t.ReadTotalConstantMs != 0;
    // Example: a multiplier of 2, a constant of 50 and a count of 10 give a deadline 70 ms after
    // now. When both are zero, there is no total limit.
    const int64_t total = totalUsed ? NowMs() + int64_t(t.ReadTotalMultiplierMs) * count + t.ReadTotalConstantMs : kNever;
    int got = 0;
    while (got < count) {
        int64_t deadline = total;
        // The interval limit applies only after the first byte, so a read that gets no byte at all
        // waits for the total deadline only.
        if (t.ReadIntervalMs != 0 && got > 0) deadline = std::min(deadline, NowMs() + t.ReadIntervalMs);
        if (Incoming_.empty() || Incoming_.front().AtMs > deadline) {
            // The read waits out its time-out; a read without one would wait
            // for ever on a real port and just ends here.
            if (deadline != kNever) Clock_.AdvanceTo(deadline);
            break;
        }
        // The clock jumps to the byte's arrival time, so the caller sees the delay the byte took.
        Clock_.AdvanceTo(Incoming_.front().AtMs);
        buffer[got++] = Incoming_.front().Byte;
        Incoming_.pop_front();
    }
    return got;
}

int TFakeLine::Waiting() const {
    // Only bytes that have already arrived are counted. Replies still in transit are not.
    return int(std::count_if(Incoming_.begin(), Incoming_.end(), [now = NowMs()](const TArrival& a) { return a.AtMs <= now; }));
}

// Bytes due later stay queued, like an answer still on the wire, and can arrive after the purge.
void TFakeLine::Purge() {
    while (!Incoming_.empty() && Incoming_.front().AtMs <= NowMs()) Incoming_.pop_front();
}

// --- port -----------------------------------------------------------------------------

class TFakePort final : public proto::TSerialPort {
public:
    explicit TFakePort(TFakePorts& ports) : Ports_(ports) {}
    ~TFakePort() override { Close(); }

    bool Open(int portIndex) override {
        // Any line already held is released first, so reopening never leaves a line marked taken.
        Close();
        const std::string name = "line" + std::to_string(portIndex);
        const auto it = Ports_.Lines_.find(portIndex);
        if (it == Ports_.Lines_.end()) return Fail(proto::TPortFailure::NoSuchPort, name);
        if (it->second->Taken_) return Fail(proto::TPortFailure::Busy, name);
        Line_ = it->second.get();
        Line_->Taken_ = true;
        // A new open starts with default time-outs and a cleared error.
        Timeouts_ = {};
        Error_ = {proto::TPortFailure::None, name, {}};
        return true;
    }
    // The settings are ignored and report only whether a line is open.
    bool Configure(int, int, int) override { return Line_ != nullptr; }
    bool SetBaudRate(int) override { return Line_ != nullptr; }
    bool GetTimeouts(TSerialTimeouts& timeouts) override {
        timeouts = Timeouts_;
        return Line_ != nullptr;
    }
    bool SetTimeouts(const TSerialTimeouts& timeouts) override {
        Timeouts_ = timeouts;
        return Line_ != nullptr;
    }
    void SetQueueSizes(int, int) override {}
    // Reads and writes return -1 while no line is open.
    int Read(uint8_t* buffer, int count) override { return Line_ ? Line_->ToPc(buffer, count, Timeouts_) : -1; }
    int Write(const uint8_t* buffer, int count) override {
        if (!Line_) return -1;
        Line_->FromPc(buffer, count);
        return count;
    }
    bool Purge() override {
        if (Line_) Line_->Purge();
        return Line_ != nullptr;
    }
    // No modem lines, as on a pseudo-terminal.
    bool SetDtr(bool) override { return false; }
    bool SetRts(bool) override { return false; }
    bool GetCts(bool&) override { return false; }
    int InputCount() override { return Line_ ? Line_->Waiting() : -1; }
    void Close() override {
        if (Line_) Line_->Taken_ = false;
        Line_ = nullptr;
    }
    bool IsOpen() const override { return Line_ != nullptr; }
    proto::TPortError LastError() const override { return Error_; }

private:
    bool Fail(proto::TPortFailure kind, const std::string& name) {
        // The reason text depends only on the kind: "taken" for Busy and "no such line" otherwise.
        Error_ = {kind, name, kind == proto::TPortFailure::Busy ? "taken" : "no such line"};
        return false;
    }

    TFakePorts& Ports_;
    TFakeLine* Line_ = nullptr;
    TSerialTimeouts Timeouts_;
    proto::TPortError Error_;
};

TFakeLine& TFakePorts::Add(int portIndex) {
    // A line is created the first time its index is added. Adding the same index again returns the
    // existing line, so its queued bytes are kept.
    auto& line = Lines_[portIndex];
    if (!line) line = std::make_unique<TFakeLine>(Clock_);
    return *line;
}

std::unique_ptr<proto::TSerialPort> TFakePorts::NewPort() { return std::make_unique<TFakePort>(*this); }

}  // namespace kuv::test
