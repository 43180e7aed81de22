// The ECU simulator, driven with raw bytes over its pseudo-terminal: what
// the PC would see on the wire.
#include "WaitFor.h"
#include "tools/ecusim/EcuSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace kuv::ecusim;
using kuv::test::kGenerousMs;
using kuv::test::WaitFor;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Adds the bytes in an unsigned and keeps only the low eight bits, so the sum wraps modulo 256:
// {0x11, 33, 7} sums to 57, which is 0x39.
uint8_t Sum(const Bytes& b) {
    unsigned s = 0;
    for (uint8_t x : b) s += x;
    return uint8_t(s);
}

// Takes the frame by value and appends its own Sum as the last byte; every request and expected
// answer in these tests is built this way.
Bytes WithChecksum(Bytes b) {
    b.push_back(Sum(b));
    return b;
}

// The PC's side: the slave of the pseudo-terminal in raw mode.
class TLine {
public:
    // Raw mode turns off echo and line editing on the PC's side, so only bytes written by the
    // simulator come back. If open fails, fd_ stays -1 and the terminal settings are skipped.
    explicit TLine(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ >= 0) {
            termios tio{};
            tcgetattr(fd_, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    // Closing only a descriptor that was actually opened keeps a failed TLine harmless to destroy.
    ~TLine() {
        if (fd_ >= 0) close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }

    // A short write counts as failure, so callers may treat any true result as the whole frame
    // having been handed to the terminal.
    bool Write(const Bytes& b) { return write(fd_, b.data(), b.size()) == ssize_t(b.size()); }

    // Up to `count` bytes; stops when nothing arrives for timeoutMs.
    // `hangUp` tells whether the line reported a hang-up or read error.
    Bytes Read(size_t count, int timeoutMs, bool* hangUp = nullptr) {
        // timeoutMs bounds each wait for the next chunk, not the whole call, so a steady trickle
        // can take longer than timeoutMs in total.
        Bytes out;
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout or poll error ends the read quietly with whatever arrived; the caller sees
            // a short result, not an error.
            if (poll(&p, 1, timeoutMs) <= 0) break;
            uint8_t buf[300];
            // Never asks for more than is still missing, so bytes belonging to the next frame stay
            // in the terminal for the next Read. The 300-byte buffer only caps one chunk; larger
            // counts loop.
            const ssize_t n = read(fd_, buf, std::min(sizeof buf, count - out.size()));
            // After a hang-up, poll reports the descriptor ready but read returns 0 or fails; that
            // is the only case that sets hangUp.
            if (n <= 0) {
                if (hangUp) *hangUp = true;
                break;
            }
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

    // Echo is the frame as the simulator sent it back; Answer is the reply, checksum included, or
    // empty when nothing came.
    struct TExchange {
        Bytes Echo;
        Bytes Answer;
    };
    // Sends a frame (checksum appended), reads its echo and a whole answer
    // of whichever kind its first byte says: for answers known to come.
    TExchange Exchange(const Bytes& request) {
        // The echo is expected to be exactly as long as the frame with its checksum, which is why
        // frame.size() is the read count.
        const Bytes frame = WithChecksum(request);
        TExchange x;
        if (!Write(frame)) return x;
        x.Echo = Read(frame.size(), kGenerousMs);
        x.Answer = Read(1, kGenerousMs);
        // No first byte within the deadline means silence; the echo is still returned so a test
        // can check it.
        if (x.Answer.empty()) return x;
        size_t rest = 0;
        switch (x.Answer[0]) {
        // A positive answer is header, count, count data bytes and a checksum, so after the count
        // byte count+1 bytes remain: count 6 gives 7 more bytes, 9 in all.
        case kAnswerPositive: {
            const Bytes count = Read(1, kGenerousMs);
            x.Answer.insert(x.Answer.end(), count.begin(), count.end());
            // A missing count byte leaves rest at 0, so a truncated answer returns at once instead
            // of waiting again.
            rest = count.empty() ? 0 : size_t(count[0]) + 1;
            break;
        }
        // Busy is header, code and checksum: two bytes after the header.
        case kAnswerBusy: rest = 2; break;
        // Negative is header, code, reason and checksum: three bytes after the header.
        case kAnswerNegative: rest = 3; break;
        // An unknown first byte gives no length to read by, so Answer holds only that byte and any
        // rest is left on the line.
        default: break;
        }
        // Read stops early on timeout, so an answer shorter than its count shows up as a short
        // Answer after one full kGenerousMs wait.
        const Bytes tail = Read(rest, kGenerousMs);
        x.Answer.insert(x.Answer.end(), tail.begin(), tail.end());
        return x;
    }

private:
    int fd_ = -1;
};

// Builds the complete positive answer for `data`: header, data length, data, checksum; an empty
// `data` gives the bare acknowledgement of writes and commands.
Bytes PositiveAnswer(const Bytes& data) {
    Bytes a{kAnswerPositive, uint8_t(data.size())};
    a.insert(a.end(), data.begin(), data.end());
    return WithChecksum(a);
}

// The first field is the request's code byte (Request[1] in the tests), not its header byte.
Bytes NegativeAnswer(uint8_t code, uint8_t reason) { return WithChecksum({kAnswerNegative, code, reason}); }

// Short restart and boot entry pauses keep the tests quick; EcuSimRestartTest widens them again
// where a phase must be observed.
TEcuSimOptions FastOptions() {
    TEcuSimOptions o;
    o.RestartUnresponsiveMs = 300;
    o.BootEntryMs = 100;
    return o;
}

// options_ is read in SetUp, so a derived fixture's constructor can change it before the simulator
// is built.
class EcuSimTest : public ::testing::Test {
protected:
    // The line is opened on the simulator's slave path only after Start succeeds; ASSERT in SetUp
    // stops the test before any body runs on a dead simulator.
    void SetUp() override {
        sim_ = std::make_unique<TEcuSim>(options_);
        ASSERT_TRUE(sim_->Start()) << sim_->LastError();
        line_ = std::make_unique<TLine>(sim_->SlavePath());
        ASSERT_TRUE(line_->IsOpen());
    }
    // The line is closed before the simulator is destroyed, so the PC's side goes away before the
    // terminal it is connected to.
    void TearDown() override {
        line_.reset();
        sim_.reset();
    }
    // Sends a request and reads its echo and exactly the answer the unit
    // logged for it: for answers a test cannot foresee (silence, garbage,
    // late), waiting for the bytes themselves rather than for a quiet moment.
    // Whatever stray byte might follow would lead the next echo.
    TLine::TExchange Logged(const Bytes& request) {
        // An empty exchange is returned if the write fails or the simulator never logs the
        // request.
        TLine::TExchange x;
        // The count before writing is what the wait compares against, so requests logged earlier
        // cannot satisfy it.
        const int before = sim_->RequestCount();
        if (!line_->Write(WithChecksum(request)) || !sim_->WaitForRequests(before + 1, kGenerousMs)) return x;
        // The logged answer gives the exact byte count to read, whether it is zero (silence),
        // garbage, or a count that lies.
        const Bytes answer = sim_->LastFrames().back().Answer;
        // request.size() + 1 covers the checksum that WithChecksum added.
        x.Echo = line_->Read(request.size() + 1, kGenerousMs);
        // With an empty logged answer, Read(0, ...) returns at once without polling, so silence
        // costs no timeout.
        x.Answer = line_->Read(answer.size(), kGenerousMs);
        return x;
    }
    // The default member initializer runs before any derived constructor body, which may then
    // overwrite fields.
    TEcuSimOptions options_ = FastOptions();
    std::unique_ptr<TEcuSim> sim_;
    std::unique_ptr<TLine> line_;
};

}  // namespace

// --- framing: every request is echoed, then answered ---------------------------

struct TFrameCase {
    // Used as the parameterised test's name suffix, so it must be a valid and unique test name.
    const char* Name;
    Bytes Request;  // without checksum
    Bytes AnswerData;
};

// Each TFrameCase becomes its own test instance with a fresh simulator from EcuSimTest::SetUp.
class EcuSimReadTest : public EcuSimTest, public ::testing::WithParamInterface<TFrameCase> {};

// Exchange reads the answer by its own count byte, so a wrong length shows as a mismatch rather
// than as bytes leaking into the next case.
TEST_P(EcuSimReadTest, EchoesThenAnswersPositive) {
    const TFrameCase& c = GetParam();
    const auto x = line_->Exchange(c.Request);
    EXPECT_EQ(x.Echo, WithChecksum(c.Request));
    EXPECT_EQ(x.Answer, PositiveAnswer(c.AnswerData));
}

// The name generator returns Name as-is, so each Name must be a valid, unique test name.
INSTANTIATE_TEST_SUITE_P(
    Reads, EcuSimReadTest,
    ::testing::Values(
        TFrameCase{"Identity", {0x00, kCmdIdentity}, {0x30, 0x60, 5, 2, 0x60, 0}},
        TFrameCase{"Connect", {0x01, kCmdConnect, kConnectKey}, {}},
        TFrameCase{"Disconnect", {0x00, kCmdDisconnect}, {}},
        TFrameCase{"BootStatusReady", {0x00, kCmdBootStatus}, {0xAC}},
        TFrameCase{"ScalarByteRunState", {0x08, kCodeRunState}, {0xAC}},
        TFrameCase{"ScalarWordToolVersion", {0x08, kCodeRequiredToolVersion}, {0x01, 0x01}},
        TFrameCase{"ScalarWordSubModel", {0x08, 15}, {5, 0}},
        TFrameCase{"UnitSerialArray", {0x28, kCodeUnitSerial},
                   {'K', 'U', 'V', '4', '0', 'S', 'I', 'M', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '1'}},
        TFrameCase{"WordVectorArray", {0x28, 31}, {0x9F, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}},
        TFrameCase{"VectorElement", {0x09, 37, 3}, {192}},
        TFrameCase{"WordVectorElement", {0x09, 36, 5}, {0xA8, 0x61}},
        TFrameCase{"TableCell", {0x0A, 32, 2, 1}, {0xE0, 0x05}},
        TFrameCase{"TableRow", {0x29, 41, 1}, {0, 7}},
        TFrameCase{"WordTableRow", {0x29, 42, 2}, {0xFE, 0x02, 0xFF, 0x03, 0, 0, 0, 0}},
        TFrameCase{"RawBlock", {0x48, 34}, {0, 6}}),
    [](const auto& test) { return std::string(test.param.Name); });

// Writes run in order on one simulator, so later expectations include earlier writes: the
// byte-cell write to 41 sets 55, and the row-0 write to 41 then keeps it.
TEST_F(EcuSimTest, WritesOfEveryShapeLandInMemory) {
    struct TWrite {
        Bytes Request;
        uint8_t Code;
        std::vector<int> Expected;  // the item's values afterwards
    };
    // Word values go low byte first: 0x34, 0x12 is 0x1234.
    const TWrite writes[] = {
        {{0x11, 33, 250}, 33, {250}},                        // byte scalar
        {{0x12, 38, 2, 99}, 38, {15, 7, 99, 0}},              // byte element
        {{0x13, 36, 1, 0x34, 0x12}, 36, {5, 0x1234, 300, 1000, 2000, 25000, 0, 0}},  // word element
        {{0x13, 41, 1, 0, 55}, 41, {30, 7, 55, 7}},                                   // byte cell
        {{0x33, 59, 9, 8, 7}, 59, {9, 8, 7}},                                         // byte vector
        {{0x37, 36, 17, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0xFF, 0xFF}, 36, {1, 2, 3, 4, 5, 6, 7, 0xFFFF}},
        {{0x33, 41, 0, 1, 2}, 41, {1, 2, 55, 7}},  // row 0 of a byte table
    };
    // Each write must echo, acknowledge with an empty positive answer, and leave Values(code)
    // exactly as Expected; the failure message shows header and code.
    for (const TWrite& w : writes) {
        const auto x = line_->Exchange(w.Request);
        EXPECT_EQ(x.Echo, WithChecksum(w.Request));
        EXPECT_EQ(x.Answer, PositiveAnswer({})) << int(w.Request[0]) << "/" << int(w.Code);
        EXPECT_EQ(sim_->Values(w.Code), w.Expected) << int(w.Request[0]) << "/" << int(w.Code);
    }
    // A word table cell and a word table row.
    EXPECT_EQ(line_->Exchange({0x14, 49, 3, 9, 0x34, 0x12}).Answer, PositiveAnswer({}));
    // Request {0x14, 49, 3, 9, ...} is checked at Cell(49, 3, 9), so the two bytes after the code
    // are row then column.
    EXPECT_EQ(sim_->Cell(49, 3, 9), 0x1234);
    // Values are appended low byte first: 600 becomes 0x58, 0x02.
    Bytes row{0x37, 40, 8, 4};
    // uint8_t(v) keeps the low byte and v >> 8 the high one; all three values fit in 16 bits.
    for (int v : {600, 700, 2}) row.insert(row.end(), {uint8_t(v), uint8_t(v >> 8)});
    // The row write must acknowledge before its cells are checked.
    EXPECT_EQ(line_->Exchange(row).Answer, PositiveAnswer({}));
    // Columns 0 to 2 of row 4 take the three words in order.
    EXPECT_EQ(sim_->Cell(40, 4, 0), 600);
    EXPECT_EQ(sim_->Cell(40, 4, 1), 700);
    EXPECT_EQ(sim_->Cell(40, 4, 2), 2);
    // Row 3 is checked to show the write stayed within row 4.
    EXPECT_EQ(sim_->Cell(40, 3, 0), 20);  // neighbours untouched
}

// Every case is expected to answer negative with the request's code byte echoed in the answer and
// the listed reason.
TEST_F(EcuSimTest, RefusesWhatTheUnitCannotServe) {
    struct TCase {
        Bytes Request;
        uint8_t Reason;
    };
    // Each case is a separate request on the same unit; none should change state, which the checks
    // after the loop confirm.
    const TCase cases[] = {
        {{0x08, 0x7F}, kReasonUnknownCode},        // no such item
        {{0x00, 0x44}, kReasonUnknownCode},        // no such command
        {{0x11, 36, 1}, kReasonBadLength},         // scalar-sized write to a word vector
        {{0x12, kCodeInitRequest, 0, 1}, kReasonBadLength},  // element write to a scalar
        {{0x12, 31, 0, 1}, kReasonBadLength},      // byte element write to a word vector
        {{0x28, 53}, kReasonBadLength},            // a table too large for one answer
        {{0x08, 37}, kReasonBadLength},            // scalar read of a vector
        {{0x09, 37, 21}, kReasonBadIndex},         // element past the end
        {{0x0A, 32, 4, 0}, kReasonBadIndex},       // row past the end
        {{0x31, 41, 2}, kReasonBadLength},         // row write without its data
        {{0x29, 53, 252}, kReasonBadIndex},        // row past the end
        {{0x12, 15, 3, 0}, kReasonReadOnly},       // sub-model is read only
        {{0x12, kCodeUnitSerial, 0, 1}, kReasonReadOnly},
        {{0x01, kCmdConnect, 0x3B}, kReasonBadKey},
        {{0x40, 3}, kReasonUnknownCode},           // unknown function group
    };
    // Exchange reads the negative answer by its fixed length, so the next case starts on a quiet
    // line.
    for (const TCase& c : cases) {
        const auto x = line_->Exchange(c.Request);
        EXPECT_EQ(x.Answer, NegativeAnswer(c.Request[1], c.Reason)) << "request header " << int(c.Request[0]);
    }
    // The refused write to sub-model 15 left its value at 5, and the connect with the wrong key
    // left the unit disconnected.
    EXPECT_EQ(sim_->Value(15), 5);
    EXPECT_FALSE(sim_->IsConnected());
}

// The frame with the wrong checksum still gets a full echo, then a negative answer that names its
// code byte.
TEST_F(EcuSimTest, FrameChecksumFailureIsAPlainNegativeAndChangesNothing) {
    // The last byte is deliberately wrong: 0x11 + 33 + 7 = 0x39.
    const Bytes bad{0x11, 33, 7, 0x00};  // checksum should be 0x39
    // Raw Write is used because Exchange would append a correct checksum.
    ASSERT_TRUE(line_->Write(bad));
    // Four bytes come back first: the echo, bad checksum and all.
    EXPECT_EQ(line_->Read(4, kGenerousMs), bad);
    // A negative answer is four bytes long: header, code, reason, checksum.
    EXPECT_EQ(line_->Read(4, kGenerousMs), NegativeAnswer(33, kReasonBadChecksum));
    // Item 33 keeps its value of 100, so the bad frame was not applied.
    EXPECT_EQ(sim_->Value(33), 100);
    EXPECT_EQ(sim_->BadChecksumCount(), 1);
    // The refused frame is still logged as a write to item 33.
    EXPECT_EQ(sim_->RequestCount(TSimMatch::Item(33, TSimDirection::Write)), 1);
}

// The request carries 210 data bytes, 255 down to 46, so a misplaced or truncated byte shows in
// the read-back.
TEST_F(EcuSimTest, ExtendedLengthFrameOfMaximumSizeIsServed) {
    // RetainedBlockB: 210 bytes, the largest vector, both ways.
    Bytes req{0x37, 26, 211};
    // uint8_t(255 - i) for i in 0..209 never wraps, so the data bytes are all distinct.
    for (int i = 0; i < 210; ++i) req.push_back(uint8_t(255 - i));
    // Write and read of the full vector both have to fit in one frame.
    const auto w = line_->Exchange(req);
    EXPECT_EQ(w.Echo, WithChecksum(req));
    EXPECT_EQ(w.Answer, PositiveAnswer({}));
    // The read answer must equal the request with its three leading bytes (header, code, length)
    // removed.
    const auto r = line_->Exchange({0x28, 26});
    EXPECT_EQ(r.Answer, PositiveAnswer(Bytes(req.begin() + 3, req.end())));
}

// The partial frame is echoed as it arrives, then discarded once the line stays quiet.
TEST_F(EcuSimTest, IncompleteFrameIsDroppedAfterAGap) {
    ASSERT_TRUE(line_->Write({0x0A, 32}));  // a cell read lacking row, column and checksum
    // The two bytes come back as the echo even though the frame is incomplete.
    EXPECT_EQ(line_->Read(2, kGenerousMs), (Bytes{0x0A, 32}));
    // Waiting FrameGapMs plus 50 ms makes the gap certain, so the next bytes start a new frame
    // instead of completing this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.FrameGapMs + 50));  // the gap itself
    // Had the old bytes not been dropped, this identity request would be read as the rest of the
    // cell read.
    const auto x = line_->Exchange({0x00, kCmdIdentity});
    EXPECT_EQ(x.Answer, PositiveAnswer({0x30, 0x60, 5, 2, 0x60, 0}));
    // Only the identity request is counted, so the dropped fragment never reached the request log.
    EXPECT_EQ(sim_->RequestCount(), 1);
}

// --- fault injection -----------------------------------------------------------

TEST_F(EcuSimTest, BusyAnswersThenNormal) {
    // The fault is armed for two reads of item 37, so exactly two busy answers should come before
    // a normal one.
    sim_->FailBusy(TSimMatch::Item(37, TSimDirection::Read), 2);
    // A busy answer is header, code and checksum, with no reason byte.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(line_->Exchange({0x09, 37, 1}).Answer, WithChecksum({kAnswerBusy, 37}));
    // The third read is served normally, returning element 1 of item 37.
    EXPECT_EQ(line_->Exchange({0x09, 37, 1}).Answer, PositiveAnswer({1}));
    // All three attempts are counted, the two busy ones included.
    EXPECT_EQ(sim_->RequestCount(TSimMatch::Item(37)), 3);
    // Once used up, the busy fault is no longer pending.
    EXPECT_EQ(sim_->PendingFaults(), 0);
}

// The refusal is armed only for writes to item 38.
TEST_F(EcuSimTest, FaultsApplyOnlyToTheirCodeAndDirection) {
    // Reading 38 and writing 39 must pass through untouched.
    sim_->Refuse(TSimMatch::Item(38, TSimDirection::Write));
    EXPECT_EQ(line_->Exchange({0x28, 38}).Answer, PositiveAnswer({15, 7, 0, 0}));
    EXPECT_EQ(line_->Exchange({0x12, 39, 0, 9}).Answer, PositiveAnswer({}));
    for (int i = 0; i < 3; ++i)  // a refusal lasts until cleared
        EXPECT_EQ(line_->Exchange({0x12, 38, 0, 9}).Answer, NegativeAnswer(38, kReasonRefused));
    EXPECT_EQ(sim_->Value(38), 15);
    // Once cleared, the same write succeeds and the value changes.
    sim_->ClearFaults();
    EXPECT_EQ(line_->Exchange({0x12, 38, 0, 9}).Answer, PositiveAnswer({}));
    EXPECT_EQ(sim_->Value(38), 9);
}

// Each fault here is armed for one request (silence for two) and used in turn on the identity
// command, so the request log shows nine in all: 1 + 2 + 1 + 1 + 1 + 1 + 1 + 1.
TEST_F(EcuSimTest, EachFaultKindShowsOnTheWireOnce) {
    const TSimMatch identity = TSimMatch::Command(kCmdIdentity);
    const Bytes req{0x00, kCmdIdentity};
    const Bytes good = PositiveAnswer({0x30, 0x60, 5, 2, 0x60, 0});

    // The negative answer carries the injected reason, not one of the unit's own.
    sim_->AnswerNegative(identity, 0x05);
    EXPECT_EQ(line_->Exchange(req).Answer, NegativeAnswer(kCmdIdentity, 0x05));

    // Logged, not Exchange, reads silence: the logged answer is empty, so no deadline is waited
    // out.
    sim_->Silence(identity, 2);
    for (int i = 0; i < 2; ++i) {
        const auto x = Logged(req);
        EXPECT_EQ(x.Echo, WithChecksum(req));  // the line still echoes
        EXPECT_TRUE(x.Answer.empty());
    }

    // Only the last byte differs: every other byte of the corrupted answer matches the good one.
    sim_->CorruptChecksum(identity);
    Bytes corrupt = line_->Exchange(req).Answer;
    ASSERT_EQ(corrupt.size(), good.size());
    EXPECT_TRUE(std::equal(good.begin(), good.end() - 1, corrupt.begin()));
    EXPECT_NE(corrupt.back(), good.back());

    // The echo's first byte is unchanged but the echo as a whole differs; the answer itself stays
    // good.
    sim_->CorruptEcho(identity);
    const auto echoed = line_->Exchange(req);
    EXPECT_EQ(echoed.Echo[0], 0x00);
    EXPECT_NE(echoed.Echo, WithChecksum(req));
    EXPECT_EQ(echoed.Answer, good);

    // Exchange would believe the count of 9 and wait for bytes that never come; Logged reads just
    // the four bytes sent.
    sim_->AnswerRaw(identity, {kAnswerPositive, 9, 1, 2});  // count larger than what follows
    EXPECT_EQ(Logged(req).Answer, (Bytes{kAnswerPositive, 9, 1, 2}));

    // Nothing is read after this request, since neither echo nor answer comes for it; the wait on
    // the request count shows it arrived.
    sim_->SwallowEcho(identity);
    const int before = sim_->RequestCount();
    ASSERT_TRUE(line_->Write(WithChecksum(req)));
    ASSERT_TRUE(sim_->WaitForRequests(before + 1, kGenerousMs));
    EXPECT_TRUE(sim_->LastFrames().back().Answer.empty());  // and no echo: the next echo comes first

    // The late answer still arrives complete; the elapsed time from sending shows the delay of at
    // least 300 ms.
    sim_->AnswerLate(identity, 300);
    const auto sent = Clock::now();
    const auto late = Logged(req);
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(300));
    EXPECT_EQ(late.Echo, WithChecksum(req));
    EXPECT_EQ(late.Answer, good);

    // With every fault used up, the next exchange is normal again.
    const auto last = line_->Exchange(req);  // every fault used up
    EXPECT_EQ(last.Echo, WithChecksum(req));
    EXPECT_EQ(last.Answer, good);
    EXPECT_EQ(sim_->RequestCount(identity), 9);
}

// With an empty raw answer armed for three requests, those answers' bytes are not set by the test,
// so only their presence is checked and Logged reads by the logged length.
TEST_F(EcuSimTest, RandomGarbageStillEchoesAndLeavesTheUnitWorking) {
    // The fault matches any request and applies three times.
    sim_->AnswerRaw(TSimMatch::AnyRequest(), {}, 3);
    for (int i = 0; i < 3; ++i) {
        const auto x = Logged({0x08, kCodeRunState});
        EXPECT_EQ(x.Echo, WithChecksum({0x08, kCodeRunState}));
        EXPECT_FALSE(x.Answer.empty());
    }
    // After the three garbage answers, the unit answers normally again.
    EXPECT_EQ(line_->Exchange({0x08, kCodeRunState}).Answer, PositiveAnswer({0xAC}));
}

// --- restart, boot loader, cable --------------------------------------------------

class EcuSimRestartTest : public EcuSimTest {
protected:
    // Wide silent and not-ready phases, so that a loaded machine still
    // looks inside each.
    EcuSimRestartTest() {
        // 800 ms for each phase gives the polling loop room to land at least once inside each.
        options_.RestartUnresponsiveMs = 800;
        options_.RestartNotReadyMs = 800;
    }
};

// The connect before the restart matters: the restart must drop the connection.
TEST_F(EcuSimRestartTest, RestartIsSilentThenNotReadyThenReady) {
    // Connecting first shows the restart drops a live connection.
    EXPECT_EQ(line_->Exchange({0x01, kCmdConnect, kConnectKey}).Answer, PositiveAnswer({}));
    ASSERT_TRUE(sim_->IsConnected());
    // Timing starts before the restart request, so elapsed time covers both phases in full.
    const auto started = Clock::now();
    EXPECT_EQ(line_->Exchange({0x01, kCmdRestart, 0x00}).Answer, PositiveAnswer({}));
    EXPECT_FALSE(sim_->IsConnected());

    // The first connect after the restart falls in the silent phase: echoed, not answered.
    const auto silent = Logged({0x01, kCmdConnect, kConnectKey});
    EXPECT_EQ(silent.Echo, WithChecksum({0x01, kCmdConnect, kConnectKey}));
    EXPECT_TRUE(silent.Answer.empty());

    // Poll as the PC does: connect, then read RunState, until it reads 0xAC.
    bool sawNotReady = false;
    // The loop polls until RunState reads ready, giving up after six seconds.
    bool ready = false;
    // Six seconds leave room for both 800 ms phases on a busy machine.
    while (!ready && Clock::now() - started < std::chrono::seconds(6)) {
        // Logged is used for both requests, since either may be silent or unexpected during the
        // restart.
        if (Logged({0x01, kCmdConnect, kConnectKey}).Answer == PositiveAnswer({})) {
            const Bytes state = Logged({0x08, kCodeRunState}).Answer;
            sawNotReady |= state == PositiveAnswer({kRunStateNotReady});
            ready = state == PositiveAnswer({kRunStateReady});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the PC's polling pace
    }
    const auto elapsed = Clock::now() - started;
    EXPECT_TRUE(ready);
    EXPECT_TRUE(sawNotReady);
    // Ready can come no sooner than both phases together: 800 + 800 = 1600 ms after the restart.
    EXPECT_GE(elapsed, std::chrono::milliseconds(options_.RestartUnresponsiveMs + options_.RestartNotReadyMs));
}

// Writing kRunStateEnterBoot to RunState enters the boot loader after BootEntryMs, so the test
// waits for that instead of answering at once.
TEST_F(EcuSimTest, RunStateFfEntersTheBootLoaderAndADownloadLeavesIt) {
    EXPECT_EQ(line_->Exchange({0x11, kCodeRunState, kRunStateEnterBoot}).Answer, PositiveAnswer({}));
    // Entering the boot loader happens after the write is acknowledged, so the test polls for it.
    ASSERT_TRUE(WaitFor([&] { return sim_->IsInBootLoader(); }));
    // The boot loader's identity answer differs from the application's in its second byte.
    EXPECT_EQ(line_->Exchange({0x00, kCmdIdentity}).Answer, PositiveAnswer({0x30, 3, 5, 2, 0x60, 0}));
    EXPECT_EQ(line_->Exchange({0x00, kCmdBootStatus}).Answer, PositiveAnswer({0xAC}));
    // Items like 33 are unknown to the boot loader.
    EXPECT_EQ(line_->Exchange({0x08, 33}).Answer, NegativeAnswer(33, kReasonUnknownCode));
    // Erase is counted; the check further on expects one.
    EXPECT_EQ(line_->Exchange({0x00, kCmdErase}).Answer, PositiveAnswer({0x00}));

    // Boot bytes are sent raw, without the frame checksum WithChecksum adds; each is echoed in
    // full, then answered with two bytes.
    auto boot = [&](const Bytes& out) {
        EXPECT_TRUE(line_->Write(out));
        EXPECT_EQ(line_->Read(out.size(), kGenerousMs), out);
        return line_->Read(2, kGenerousMs);
    };
    // The handshake is answered with two acks.
    EXPECT_EQ(boot({kBootHandshake, kBootHandshake}), (Bytes{kBootAck, kBootAck}));
    // S1 record: count 5, address 0x0000, data 01 02, checksum 0xF7.
    EXPECT_EQ(boot({'S', '1', 0x05, 0x00, 0x00, 0x01, 0x02, 0xF7}), (Bytes{kBootAck, kBootAck}));
    // The same record with its last byte changed by one is answered with something other than the
    // ack.
    EXPECT_EQ(boot({'S', '1', 0x05, 0x00, 0x00, 0x01, 0x02, 0xF6}), (Bytes{0x15, 0x15}));  // bad sum
    // For the end record the same rule gives 0x03 inverted, 0xFC.
    EXPECT_EQ(boot({'S', '9', 0x03, 0x00, 0x00, 0xFC}), (Bytes{kBootAck, kBootAck}));
    // Three records were sent; the one with the bad sum is not counted.
    EXPECT_EQ(sim_->RecordsReceived(), 2);
    EXPECT_EQ(sim_->EraseCount(), 1);

    // The end record starts the application, after the restart pause.
    EXPECT_TRUE(WaitFor([&] { return !sim_->IsInBootLoader(); }));
    // After the download the application's identity comes back.
    EXPECT_EQ(line_->Exchange({0x00, kCmdIdentity}).Answer, PositiveAnswer({0x30, 0x60, 5, 2, 0x60, 0}));
}

// A simulator built without the fixture is started in the boot loader, with the four-byte identity
// and boot status 0x00.
TEST(EcuSimBootLoader, StartsInBootLoaderWithFourByteIdentityAndItsStatus) {
    // The boot status option shows through the boot status command.
    TEcuSimOptions o;
    o.StartInBootLoader = true;
    o.SixByteIdentity = false;
    o.BootStatus = 0x00;
    TEcuSim sim(o);
    ASSERT_TRUE(sim.Start());
    TLine line(sim.SlavePath());
    EXPECT_EQ(line.Exchange({0x00, kCmdIdentity}).Answer, PositiveAnswer({0x30, 3, 5, 2}));
    EXPECT_EQ(line.Exchange({0x00, kCmdBootStatus}).Answer, PositiveAnswer({0x00}));
}

// The port directory is named with the process id, and remove_all first clears whatever that name
// already holds.
TEST(EcuSimPort, UnplugHangsUpAndReplugRepointsTheLink) {
    // remove_all ignores a directory that does not exist.
    const auto dir = std::filesystem::temp_directory_path() / ("kuv-ecusim-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    TEcuSimOptions o;
    o.PortDir = dir.string();
    // ComName(2) yields the name whose link is COM3, as the assertion below checks.
    o.PortName = TEcuSim::ComName(2);
    {
        // The simulator is kept in its own scope, so its destructor runs before the link is
        // checked at the end.
        TEcuSim sim(o);
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        const std::string link = (dir / "COM3").string();
        // The link sits in PortDir under the port's name and points at the slave terminal.
        ASSERT_EQ(sim.LinkPath(), link);
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.SlavePath());

        TLine line(link);
        ASSERT_TRUE(line.IsOpen());
        // Nine bytes is the six-byte identity in a positive answer: header, count, six data bytes,
        // checksum.
        EXPECT_EQ(line.Exchange({0x00, kCmdIdentity}).Answer.size(), 9u);

        // The slave path is kept before Unplug so the link can be compared against it afterwards.
        const std::string closed = sim.SlavePath();
        // Unplug closes the terminal, so the PC's open line sees a hang-up.
        sim.Unplug();
        EXPECT_FALSE(sim.IsPluggedIn());
        bool hangUp = false;
        line.Write(WithChecksum({0x00, kCmdIdentity}));
        // Reading on the unplugged line returns nothing and reports the hang-up.
        EXPECT_TRUE(line.Read(3, kGenerousMs, &hangUp).empty());
        EXPECT_TRUE(hangUp);
        // The closed terminal's number goes to whoever asks next: the link
        // stays, but leads nowhere rather than to that number.
        ASSERT_TRUE(std::filesystem::is_symlink(link));
        // The link no longer points at the closed terminal.
        EXPECT_NE(std::filesystem::read_symlink(link).string(), closed);
        std::error_code unresolved;
        // The error_code overload keeps a dangling link from throwing.
        EXPECT_FALSE(std::filesystem::exists(link, unresolved));
        // A dangling link cannot be opened.
        EXPECT_FALSE(TLine(link).IsOpen());

        const Bytes other{'O', 'T', 'H', 'E', 'R'};
        // Replug with a serial gives a new terminal and repoints the link at it.
        ASSERT_TRUE(sim.Replug(other));
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.SlavePath());
        TLine again(link);
        ASSERT_TRUE(again.IsOpen());
        // The unit serial is 20 bytes; a shorter one is padded with zeros.
        Bytes serial = other;
        serial.resize(20, 0);
        EXPECT_EQ(again.Exchange({0x28, kCodeUnitSerial}).Answer, PositiveAnswer(serial));

        // Unplug(true) also removes the link, and a plain Replug brings it back.
        sim.Unplug(true);
        EXPECT_FALSE(std::filesystem::is_symlink(link));
        ASSERT_TRUE(sim.Replug());
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    // Stop runs in the destructor and removes the link.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "COM3"));  // Stop removes it
    std::filesystem::remove_all(dir);
}

// A plain file at the link's place must not be overwritten: Start fails and the file stays.
TEST(EcuSimPort, RefusesToReplaceAPlainFileWithItsLink) {
    // The default port name evidently gives COM1, since that is the name the plain file takes.
    const auto dir = std::filesystem::temp_directory_path() / ("kuv-ecusim-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    { FILE* f = std::fopen((dir / "COM1").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    TEcuSimOptions o;
    o.PortDir = dir.string();
    TEcuSim sim(o);
    // Start fails and LastError names the cause.
    EXPECT_FALSE(sim.Start());
    EXPECT_NE(sim.LastError().find("not a port link"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "COM1"));
    std::filesystem::remove_all(dir);
}

// With pacing on, each byte costs ten bit times at the baud rate.
TEST(EcuSimPacing, BytesTakeTenBitTimesEach) {
    TEcuSimOptions o;
    o.Pacing = true;
    // 26 bytes × 10 bits × 1 000 000 / 9600 gives 27 083 µs at least.
    o.BaudRate = 9600;  // 1.04 ms per byte
    TEcuSim sim(o);
    ASSERT_TRUE(sim.Start());
    TLine line(sim.SlavePath());
    const auto started = Clock::now();
    // The request frame with its checksum is three bytes, echoed; the answer is a positive one
    // with 20 serial bytes plus header, count and checksum.
    const auto x = line.Exchange({0x28, kCodeUnitSerial});  // 3 echo + 23 answer bytes
    const auto elapsed = Clock::now() - started;
    ASSERT_EQ(x.Answer.size(), 23u);
    // The lower bound counts only the simulator's bytes, echo and answer.
    EXPECT_GE(elapsed, std::chrono::microseconds(26 * 10 * 1'000'000LL / 9600));
}

// FrameLogSize 2 keeps only the last two frames while counts cover all requests.
TEST(EcuSimLog, CountsRequestsByDirectionAndKeepsTheLastFrames) {
    TEcuSimOptions o;
    // With room for two frames, the first two requests drop out of the log.
    o.FrameLogSize = 2;
    TEcuSim sim(o);
    ASSERT_TRUE(sim.Start());
    TLine line(sim.SlavePath());
    line.Exchange({0x28, 38});
    line.Exchange({0x12, 38, 0, 1});
    line.Exchange({0x09, 38, 0});
    line.Exchange({0x00, kCmdIdentity});
    EXPECT_EQ(sim.RequestCount(), 4);
    // Three of the four requests are for item 38: two reads and one write.
    EXPECT_EQ(sim.RequestCount(TSimMatch::Item(38)), 3);
    EXPECT_EQ(sim.RequestCount(TSimMatch::Item(38, TSimDirection::Read)), 2);
    EXPECT_EQ(sim.RequestCount(TSimMatch::Item(38, TSimDirection::Write)), 1);
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(kCmdIdentity)), 1);
    const auto frames = sim.LastFrames();
    ASSERT_EQ(frames.size(), 2u);
    // The oldest kept frame is the third request, checksum included.
    EXPECT_EQ(frames[0].Frame, WithChecksum({0x09, 38, 0}));
    EXPECT_EQ(frames[1].Code, kCmdIdentity);
    // ClearLog resets the counts.
    sim.ClearLog();
    EXPECT_EQ(sim.RequestCount(), 0);
}

// The built program is started as a separate process, its first output line read and checked, then
// stopped with SIGTERM.
TEST(EcuSimProgram, PrintsItsReadyLineServesAndEndsOnSigterm) {
    // KUV_BIN_DIR points at the build's binaries; the program must be built first.
    const std::string program = std::string(KUV_BIN_DIR) + "/kuv-ecusim";
    ASSERT_TRUE(std::filesystem::exists(program)) << "build the kuv-ecusim target first";
    const auto dir = std::filesystem::temp_directory_path() / ("kuv-ecusim-prog-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);

    // The child's standard output goes into a pipe the test reads.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout is the pipe's write end; its copy of the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string dirText = dir.string();
    std::vector<std::string> args{program, "--port-dir", dirText, "--name", "COM2", "--serial", "BENCH7", "--fw", "3.7"};
    std::vector<char*> argv;
    // argv points into args, which must outlive the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // environ passes the test's own environment on.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read sees end of file once the child's output
    // closes.
    close(out[1]);

    std::string ready;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') ready += c;
    close(out[0]);

    // --name COM2 is used as given for the link name.
    const std::string link = (dir / "COM2").string();
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    const std::string pty = std::filesystem::read_symlink(link).string();
    // The ready line names both the terminal and the link.
    EXPECT_EQ(ready, "kuv-ecusim: ready pty=" + pty + " link=" + link);
    {
        TLine line(link);
        // The --fw option changes the identity's third and fourth bytes.
        EXPECT_EQ(line.Exchange({0x00, kCmdIdentity}).Answer, PositiveAnswer({0x30, 0x60, 7, 3, 0x60, 0}));
        // --serial BENCH7 is padded with zeros to 20 bytes.
        Bytes serial{'B', 'E', 'N', 'C', 'H', '7'};
        serial.resize(20, 0);
        EXPECT_EQ(line.Exchange({0x28, kCodeUnitSerial}).Answer, PositiveAnswer(serial));
    }
    // SIGTERM has to end the program with exit code 0 and remove the link.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    std::filesystem::remove_all(dir);
}
