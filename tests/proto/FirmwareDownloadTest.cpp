// The firmware download against a scripted boot loader on an in-memory
// line: the bytes of every step, each result code, the acknowledgements,
// the notices and the flags the download borrows, in both source modes.
#include "ImageText.h"
#include "ProtoFixture.h"
#include "TempDir.h"

#include <algorithm>
#include <fstream>
#include <functional>

using namespace kuv;
using namespace kuv::test;

namespace {

// The first line carries the marker that ImageWithoutMarker removes. The three S0 lines are never
// sent. The lowercase-hex line, the second S1 and the S9 make up the three record frames.
const std::vector<std::string> kLines = {
    SRecord('0', 0, Ascii("ENCRYPTED_ECU_FILE_V_01.01")),
    SRecord('0', 0, {0x30, 0x00, 0x7B, 0x2E, 0x33, 0x07, 0x3D, 0x00}),
    SRecord('0', 0, Ascii("KUV40 TEST")),
    "S1061000a1b2c3d3",  // lowercase digits: the bytes they mean
    SRecord('1', 0x1004, {0x01, 0x02, 0x03, 0x04}),
    SRecord('9', 0, {}),
};

// The scripted unit: an application that enters its boot loader when asked,
// and a boot loader whose answers each test may change.
struct TBootUnit {
    // 0x60 means the application is running and 3 the boot loader. Answer switches from 0x60 to 3
    // when the boot request arrives.
    uint8_t Program = 0x60;
    bool EntersBootLoader = true;
    std::function<TBytes()> Erase = [] { return Positive({0x00}); };
    std::function<TBytes()> Handshake = [] { return TBytes {0xA7, 0xA7}; };
    // RecordsSent counts every record frame, repeats included, so n is the frame's number within
    // this unit's lifetime.
    std::function<TBytes(int)> Record = [](int) { return TBytes {0xA7, 0xA7}; };  // by record sent, from 1
    int RecordsSent = 0;
    int Handshakes = 0;

    // The handshake (0x93) and record frames ('S') are raw bytes and get raw answers. The
    // identity, erase (0x00 0x09) and boot request (0x11 0x02) frames get framed positive answers.
    TBytes Answer(const TBytes& f) {
        if (f[0] == 0x93) return ++Handshakes, Handshake();
        if (f[0] == 'S') return Record(++RecordsSent);
        if (f[0] == 0x00 && f[1] == 0x02) return Positive({0x30, Program, 5, 2, 0x60, 0});
        if (f[0] == 0x00 && f[1] == 0x09) return Erase();
        if (f[0] == 0x11 && f[1] == 0x02 && EntersBootLoader) Program = 3;
        return Positive();
    }
};

class DownloadTest : public TProtoFixture {
protected:
    void SetUp() override {
        TProtoFixture::SetUp();
        // The responder calls Unit.Answer through this, so tests that change or reassign Unit
        // change the answers of later frames.
        Peer->SetBootFraming(true);
        Peer->SetResponder([this](const TBytes& f) { return Unit.Answer(f); });
        Block = ImageBlock(JoinLines(kLines));
    }
    // Memory mode: the image comes from Block, and every test passes the same remaining arguments.
    int Program() { return Proto->ProgramFirmware(Block.data(), true, 2, 0, false); }
    // Keeps only the record frames, the ones starting with 'S'.
    std::vector<TBytes> RecordFrames() const {
        std::vector<TBytes> out;
        for (const TBytes& f : Peer->Frames())
            if (f[0] == 'S') out.push_back(f);
        return out;
    }
    std::vector<TNotice> StatusNotices() const {
        std::vector<TNotice> out;
        for (const TNotice& n : Notices.Notices)
            if (n.Message == WM_PROTO_STATUS) out.push_back(n);
        return out;
    }

    TBootUnit Unit;
    std::vector<char> Block;
};

}  // namespace

// The expected frames run: identity, connect, boot request, identity again, erase, handshake,
// three records, disconnect. The clock must show at least the boot-entry pause, and the download
// must leave the unit disconnected with the port closed.
TEST_F(DownloadTest, ApplicationIsTakenToItsBootLoaderErasedAndSentEveryRecord) {
    ASSERT_EQ(Program(), 0);
    const std::vector<TBytes> expected = {
        WithChecksum({0x00, 0x02}),        // identity: the application runs
        WithChecksum({0x01, 0x00, 0x3A}),  // connect
        WithChecksum({0x11, 0x02, 0xFF}),  // boot request
        WithChecksum({0x00, 0x02}),        // identity: the boot loader runs
        WithChecksum({0x00, 0x09}),        // erase
        {0x93, 0x93},                      // handshake
        {'S', '1', 0x06, 0x10, 0x00, 0xA1, 0xB2, 0xC3, 0xD3},
        {'S', '1', 0x07, 0x10, 0x04, 0x01, 0x02, 0x03, 0x04, 0xDA},
        {'S', '9', 0x03, 0x00, 0x00, 0xFC},
        WithChecksum({0x00, 0x01}),        // disconnect
    };
    EXPECT_EQ(Peer->Frames(), expected);
    EXPECT_GE(Lines.Clock().NowMs(), proto::kBootEntryPauseMs);
    EXPECT_FALSE(Proto->IsConnected());
    EXPECT_FALSE(Proto->IsPortOpen());
}

TEST_F(DownloadTest, FileModeSendsTheSameRecordsAsMemoryMode) {
    ASSERT_EQ(Program(), 0);
    const std::vector<TBytes> fromMemory = RecordFrames();
    Peer->ClearLog();
    // CR LF ends, and a last line without one: every record is sent.
    TTempDir dir;
    std::string text = JoinLines(kLines);
    // Drops the final CR LF, so the last record has no line end.
    text.resize(text.size() - 2);
    dir.Write("image.s19", text);
    // The first download left the scripted unit in its boot loader, so this puts it back in its
    // application.
    Unit.Program = 0x60;
    const std::string path = dir.File("image.s19");
    ASSERT_EQ(Proto->ProgramFirmware(path.c_str(), false, 2, 0, false), 0);
    EXPECT_EQ(RecordFrames(), fromMemory);
}

// With the boot loader already running, no frame starts with 0x11.
TEST_F(DownloadTest, UnitAlreadyInItsBootLoaderIsProgrammedWithoutBootRequest) {
    Unit.Program = 3;
    ASSERT_EQ(Program(), 0);
    for (const TBytes& f : Peer->Frames()) EXPECT_NE(f[0], 0x11);
    EXPECT_EQ(RecordFrames().size(), 3u);
}

// Progress notices are sent rather than posted, start at 0, never fall and reach at least 100. A
// successful download produces no status notice.
TEST_F(DownloadTest, ProgressStartsAtZeroRisesAndNoStatusReachesTheOwnerOnSuccess) {
    ASSERT_EQ(Program(), 0);
    std::vector<intptr_t> percent;
    for (const TNotice& n : Notices.Notices)
        if (n.Message == WM_PROTO_PROGRESS) {
            EXPECT_FALSE(n.Posted);
            percent.push_back(n.WParam);
        }
    ASSERT_FALSE(percent.empty());
    EXPECT_EQ(percent.front(), 0);
    EXPECT_TRUE(std::is_sorted(percent.begin(), percent.end()));
    EXPECT_GE(percent.back(), 100);
    EXPECT_TRUE(StatusNotices().empty());
}

// A download keeps the quiet state set by SuspendAutoDisconnect, and after ResumeAutoDisconnect a
// failing one leaves it off. The Connect afterwards shows that status notices flow again: exactly
// one.
TEST_F(DownloadTest, QuietAndProgrammingFlagsAreRestored) {
    Proto->SuspendAutoDisconnect();
    ASSERT_EQ(Program(), 0);
    EXPECT_TRUE(Proto->IsQuiet());
    Proto->ResumeAutoDisconnect();
    Unit.Erase = [] { return TBytes {}; };
    Unit.Program = 3;
    ASSERT_EQ(Program(), proto::kProgramNoEraseAnswer);
    EXPECT_FALSE(Proto->IsQuiet());
    Notices.Notices.clear();
    ASSERT_TRUE(Proto->Connect());  // notices flow again
    EXPECT_EQ(StatusNotices().size(), 1u);
}

// Each failing step and its result; a failure posts exactly one status
// notice, the disconnection.
struct TFailure {
    const char* Name;
    std::function<void(TBootUnit&)> Arrange;
    int Result;
};

class DownloadFailureTest : public DownloadTest, public ::testing::WithParamInterface<TFailure> {};

TEST_P(DownloadFailureTest, EndsWithItsResultAndOneDisconnectionNotice) {
    GetParam().Arrange(Unit);
    EXPECT_EQ(Program(), GetParam().Result);
    // The disconnection notice carries the error flags as its WParam.
    const std::vector<TNotice> expected = {{true, WM_PROTO_STATUS, Proto->GetErrorFlags(), kStatusDisconnected}};
    EXPECT_EQ(StatusNotices(), expected);
    EXPECT_FALSE(Proto->IsPortOpen());
}

// Erase statuses 1 and 2 come back as the result, while 0xFF gives -1. The record results go
// -1003, -1004, -1005 for the first, second and third record sent. 0x53 0x53 is accepted like 0xA7
// 0xA7, but the mixed pair 0xA7 0x53 is not.
INSTANTIATE_TEST_SUITE_P(
    Proto, DownloadFailureTest,
    ::testing::Values(
        TFailure {"StaysInItsApplication", [](TBootUnit& u) { u.EntersBootLoader = false; }, -1},
        TFailure {"EraseUnanswered", [](TBootUnit& u) { u.Erase = [] { return TBytes {}; }; }, -2},
        TFailure {"EraseStatus1", [](TBootUnit& u) { u.Erase = [] { return Positive({0x01}); }; }, 1},
        TFailure {"EraseStatus2", [](TBootUnit& u) { u.Erase = [] { return Positive({0x02}); }; }, 2},
        TFailure {"EraseStatusFF", [](TBootUnit& u) { u.Erase = [] { return Positive({0xFF}); }; }, -1},
        TFailure {"HandshakeWrong", [](TBootUnit& u) { u.Handshake = [] { return TBytes {0xA7, 0x53}; }; }, -3},
        // Line 3 is the first one sent: lines 1 and 2 are header records.
        TFailure {"FirstRecordRefused",
                  [](TBootUnit& u) { u.Record = [](int) { return TBytes {0x15, 0x15}; }; }, -1003},
        TFailure {"MixedAcknowledgement",
                  [](TBootUnit& u) { u.Record = [](int n) { return n >= 2 ? TBytes {0xA7, 0x53} : TBytes {0xA7, 0xA7}; }; },
                  -1004},
        TFailure {"LastRecordUnanswered",
                  [](TBootUnit& u) { u.Record = [](int n) { return n >= 3 ? TBytes {} : TBytes {0x53, 0x53}; }; },
                  -1005}),
    [](const auto& test) { return std::string(test.param.Name); });

// A bad handshake is tried four times before kProgramNoHandshake. A record refused five times
// stops the download at -1003. Assigning Unit = {} resets the counters and answers between parts.
TEST_F(DownloadTest, HandshakeIsTriedFourTimesAndARecordFiveTimes) {
    Unit.Handshake = [] { return TBytes {0x00, 0x00}; };
    EXPECT_EQ(Program(), proto::kProgramNoHandshake);
    EXPECT_EQ(Unit.Handshakes, 4);
    Unit = {};
    Unit.Record = [](int n) { return n <= 5 ? TBytes {0x15, 0x15} : TBytes {0xA7, 0xA7}; };
    Peer->ClearLog();
    EXPECT_EQ(Program(), -1003);
    EXPECT_EQ(RecordFrames().size(), 5u);
    // A record answered once wrong is sent again and the download goes on.
    Unit = {};
    // The first record is unanswered once and succeeds when sent again; the later records are
    // acknowledged with 0x53 0x53.
    Unit.Record = [](int n) { return n == 1 ? TBytes {} : TBytes {0x53, 0x53}; };
    EXPECT_EQ(Program(), 0);
}

// An empty block and an unreadable file both end before any frame or notice.
TEST_F(DownloadTest, EmptyImageOrMissingFileSendsNothing) {
    Block = ImageBlock("");
    EXPECT_EQ(Program(), proto::kProgramEmptyImage);
    EXPECT_EQ(Proto->ProgramFirmware("/nonexistent/image.s19", false, 2, 0, false), proto::kProgramEmptyImage);
    EXPECT_TRUE(Peer->Received().empty());
    EXPECT_TRUE(Notices.Notices.empty());
}

// The boot loader is still entered, the last frame before the disconnection is 0x00 0x0B, and no
// record is sent. The clock shows at least two boot-entry pauses.
TEST_F(DownloadTest, ImageWithoutMarkerEntersTheBootLoaderThenStopsAfterAPause) {
    std::vector<std::string> lines = kLines;
    lines.erase(lines.begin());
    Block = ImageBlock(JoinLines(lines));
    EXPECT_EQ(Program(), proto::kProgramNoMarker);
    const std::vector<TBytes> frames = Peer->Frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], WithChecksum({0x00, 0x0B}));  // then the disconnection
    EXPECT_TRUE(RecordFrames().empty());
    EXPECT_GE(Lines.Clock().NowMs(), 2 * proto::kBootEntryPauseMs);
}

TEST_F(DownloadTest, MarkerIsFoundInAnyLetterCase) {
    std::vector<std::string> lines = kLines;
    std::transform(lines[0].begin(), lines[0].end(), lines[0].begin(), [](char c) { return char(std::tolower(c)); });
    Block = ImageBlock(JoinLines(lines));
    EXPECT_EQ(Program(), 0);
}

// The overlong line is inserted as the second record. The first record is sent, the download stops
// at -1004, and the long line never goes out.
TEST_F(DownloadTest, LineLongerThanTheLineBufferIsNeverSent) {
    std::vector<std::string> lines = kLines;
    lines.insert(lines.begin() + 4, "S1" + std::string(1100, '0'));
    Block = ImageBlock(JoinLines(lines));
    EXPECT_EQ(Program(), -1004);
    EXPECT_EQ(RecordFrames().size(), 1u);
}

// The erase may take the unit longer than an answer may: it runs under the
// program time-out, and the answer time-out is back afterwards.
TEST_F(DownloadTest, EraseWaitsUpToTheProgramTimeout) {
    // The erase answer arrives 5000 ms later. With a 1000 ms answer timeout the download still
    // succeeds, and the answer timeout reads 1000 again afterwards. Once the program timeout is
    // cut to 4000, the answer is too late and the result is kProgramNoEraseAnswer.
    Unit.Program = 3;
    Unit.Erase = [this] {
        Peer->SendLater(Positive({0x00}), 5000);
        return TBytes {};
    };
    Proto->SetAnswerTimeout(1000);
    EXPECT_EQ(Program(), 0);
    EXPECT_EQ(Proto->GetAnswerTimeout(), 1000);
    Proto->SetProgramTimeout(4000);
    EXPECT_EQ(Program(), proto::kProgramNoEraseAnswer);
}
