// Command set against a scripted far end on in-memory lines: request bytes
// of every item operation, how answers become values, the connection
// commands and scans.
#include "ProtoFixture.h"

#include <cstring>
#include <functional>

using namespace kuv;
using namespace kuv::test;

namespace {

// Fills storage before a read so a test can tell slots the read wrote from slots it left alone; no
// answer in these cases decodes to -7.
constexpr int kSentinel = -7;

// Wraps identity bytes as one positive answer, for tests that queue a single answer instead of
// installing a responder.
TBytes IdentityAnswer(TBytes identity) { return Positive(identity); }

// Answers identity questions with `identity`, everything else positively.
TScriptedUnit::TResponder Unit(TBytes identity, uint8_t bootStatus = 0xAC) {
    // The lambda captures both values by copy, so the responder outlives this call. It dispatches
    // on the frame's first two bytes: 0x00 0x02 is the identity question (kIdentityFrame) and 0x00
    // 0x0B the boot-status question (kBootStatusFrame). The default 0xAC is a status that the
    // ConnectAnyMode cases accept for a boot loader.
    return [identity, bootStatus](const TBytes& frame) {
        if (frame[0] == 0x00 && frame[1] == 0x02) return Positive(identity);
        if (frame[0] == 0x00 && frame[1] == 0x0B) return Positive({bootStatus});
        return Positive();
    };
}

// Gives every test below the shared fixture state: Proto, Peer, Lines and Notices.
class CommandTest : public TProtoFixture {};

}  // namespace

// --- writes ----------------------------------------------------------------------

struct TWriteCase {
    const char* Name;
    // Runs one write on the protocol object and returns its result.
    std::function<bool(proto::TProtoKUV&)> Call;
    // The expected frame without its checksum; the test appends the checksum with WithChecksum.
    TBytes Frame;
};

class WriteFrameTest : public CommandTest, public ::testing::WithParamInterface<TWriteCase> {};

// After ConnectUnit the test expects the write's frame to be the only one logged, so the
// connection exchange does not show in Frames(). The queued positive answer is what lets the write
// return true.
TEST_P(WriteFrameTest, SendsExactlyTheseBytes) {
    ConnectUnit();
    Peer->QueueAnswer(Positive());
    EXPECT_TRUE(GetParam().Call(*Proto));
    EXPECT_EQ(Peer->Frames(), std::vector<TBytes> {WithChecksum(GetParam().Frame)});
}

// Words go out low byte first: 0x0102 becomes 2, 1, and -1 becomes 0xFF, 0xFF.
const int kEightWords[8] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, -1};
// In the byte-sized cases 0x200 is sent as its low byte 0x00 and -2 as 0xFE. In the word-sized
// cases they become 0x00 0x02 and 0xFE 0xFF.
const int kThreeWords[3] = {1, 0x200, -2};

// In the Element case the value 0x1FF goes out as its low byte 0xFF, because descriptor 0x5105 is
// byte-sized while 0x5305 is word-sized. In each case the descriptor's low byte is the code that
// follows the header byte.
INSTANTIATE_TEST_SUITE_P(
    Proto, WriteFrameTest,
    ::testing::Values(
        TWriteCase {"ItemMinusOne", [](auto& p) { return p.WriteItem(0x02, -1); }, {0x11, 0x02, 0xFF}},
        TWriteCase {"ItemWord", [](auto& p) { return p.WriteItem(0x210, 0x1234); }, {0x12, 0x10, 0x34, 0x12}},
        TWriteCase {"Element", [](auto& p) { return p.WriteItemElement(0x5105, 3, 0x1FF); }, {0x12, 0x05, 3, 0xFF}},
        TWriteCase {"ElementWord", [](auto& p) { return p.WriteItemElement(0x5305, 3, -2); },
                    {0x13, 0x05, 3, 0xFE, 0xFF}},
        TWriteCase {"Cell", [](auto& p) { return p.WriteItemCell(0x3107, 1, 2, 9); }, {0x13, 0x07, 1, 2, 9}},
        TWriteCase {"CellWord", [](auto& p) { return p.WriteItemCell(0x3307, 1, 2, 0x1234); },
                    {0x14, 0x07, 1, 2, 0x34, 0x12}},
        TWriteCase {"ArrayOfEightWords", [](auto& p) { return p.WriteItemArray(0x8320, kEightWords); },
                    {0x37, 0x20, 17, 2, 1, 4, 3, 6, 5, 8, 7, 0x0A, 9, 0x0C, 0x0B, 0x0E, 0x0D, 0xFF, 0xFF}},
        TWriteCase {"ArrayOfThreeBytes", [](auto& p) { return p.WriteItemArray(0x3120, kThreeWords); },
                    {0x33, 0x20, 1, 0x00, 0xFE}},
        TWriteCase {"RowOfThreeWords", [](auto& p) { return p.WriteItemRow(0x3330, kThreeWords, 4); },
                    {0x37, 0x30, 8, 4, 1, 0, 0x00, 0x02, 0xFE, 0xFF}},
        TWriteCase {"RowOfThreeBytes", [](auto& p) { return p.WriteItemRow(0x3130, kThreeWords, 4); },
                    {0x34, 0x30, 4, 1, 0x00, 0xFE}}),
    [](const auto& test) { return std::string(test.param.Name); });

// Without ConnectUnit the port is closed. Writes then report success without sending anything.
// Reads, ExecuteCommand and WaitForItemReady fail and leave their storage alone. None of these
// calls opens the port.
TEST_F(CommandTest, WritesWhileDisconnectedSendNothingAndSucceed) {
    const int values[3] = {1, 2, 3};
    EXPECT_TRUE(Proto->WriteItem(0x02, 1));
    EXPECT_TRUE(Proto->WriteItemArray(0x3120, values));
    EXPECT_TRUE(Proto->WriteItemElement(0x3120, 1, 1));
    EXPECT_TRUE(Proto->WriteItemCell(0x3120, 1, 1, 1));
    EXPECT_TRUE(Proto->WriteItemRow(0x3120, values, 0));
    int read[3] = {kSentinel, kSentinel, kSentinel};
    uint8_t block[4];
    int length = 4;
    EXPECT_FALSE(Proto->ReadItem(0x3120, read));
    EXPECT_FALSE(Proto->ReadItemIndexed(0x3120, read, 0));
    EXPECT_FALSE(Proto->ReadItemCell(0x3120, read, 0, 0));
    EXPECT_FALSE(Proto->ReadBlock(0x20, block, &length));
    EXPECT_FALSE(Proto->ExecuteCommand(0x12, block, &length, 4));
    EXPECT_FALSE(Proto->WaitForItemReady(0x02, 0));
    EXPECT_EQ(read[0], kSentinel);
    EXPECT_FALSE(Proto->IsPortOpen());
    EXPECT_TRUE(Peer->Received().empty());
}

// --- reads -----------------------------------------------------------------------

struct TReadCase {
    const char* Name;
    int32_t Descriptor;
    // The answer's data bytes; the test wraps them with Positive.
    TBytes Data;                // answer data
    // Its size sets the storage size, so trailing kSentinel entries check that the read writes
    // nothing past the decoded values.
    std::vector<int> Expected;  // values stored, then untouched storage
};

class ReadValuesTest : public CommandTest, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(ReadValuesTest, StoresTheAnswerAsValues) {
    const TReadCase& c = GetParam();
    ConnectUnit();
    Peer->QueueAnswer(Positive(c.Data));
    // Every slot starts as kSentinel, so any slot the read does not fill still compares equal to
    // Expected.
    std::vector<int> values(c.Expected.size(), kSentinel);
    EXPECT_TRUE(Proto->ReadItem(c.Descriptor, values.data()));
    EXPECT_EQ(values, c.Expected);
    // A descriptor carrying kDescArray switches the request's header byte from 0x08 to 0x28. The
    // frame is then just the header and DescCode.
    const uint8_t header = (c.Descriptor & kDescArray) ? 0x28 : 0x08;
    EXPECT_EQ(Peer->Frames(), (std::vector<TBytes> {WithChecksum({header, DescCode(c.Descriptor)})}));
}

namespace {

// Values 1 to 20 followed by one kSentinel: the case with 24 answer bytes must store exactly
// twenty values.
std::vector<int> TwentyThenSentinel() {
    std::vector<int> v;
    for (int i = 0; i < 20; ++i) v.push_back(i + 1);
    v.push_back(kSentinel);
    return v;
}

TBytes TwentyFourBytes() {
    TBytes b;
    for (int i = 0; i < 24; ++i) b.push_back(uint8_t(i + 1));
    return b;
}

}  // namespace

// The case names and results show how the descriptor picks the decoding. 0x210 decodes a word, so
// 0x34 0x12 gives 0x1234. 0x610 decodes a signed word, so 0xFE 0xFF gives -2. 0x410 gives -2 from
// a signed byte, and 0x010 gives 254 from an unsigned byte. A word read answered with a single
// byte stores that byte as 0xF0.
INSTANTIATE_TEST_SUITE_P(
    Proto, ReadValuesTest,
    ::testing::Values(
        TReadCase {"TwentyFourBytesIntoTwenty", 0x14100, TwentyFourBytes(), TwentyThenSentinel()},
        TReadCase {"OneByteForAWord", 0x210, {0xF0}, {0xF0, kSentinel}},
        TReadCase {"Word", 0x210, {0x34, 0x12}, {0x1234, kSentinel}},
        TReadCase {"SignedWord", 0x610, {0xFE, 0xFF}, {-2, kSentinel}},
        TReadCase {"SignedByte", 0x410, {0xFE}, {-2, kSentinel}},
        TReadCase {"UnsignedByte", 0x010, {0xFE}, {254, kSentinel}},
        TReadCase {"WordArray", 0x3310, {1, 0, 2, 0}, {1, 2, kSentinel, kSentinel}},
        TReadCase {"ShortArray", 0x4110, {9, 8}, {9, 8, kSentinel, kSentinel}}),
    [](const auto& test) { return std::string(test.param.Name); });

// Indexed reads send header 0x09, or 0x29 with kDescArray, followed by the code and the index.
// Cell reads send 0x0A followed by both selectors. The word answer 0x34 0x12 lands in values[0] as
// 0x1234.
TEST_F(CommandTest, IndexedAndCellReadsSendTheirSelectors) {
    ConnectUnit();
    int values[3] = {};
    Peer->QueueAnswer(Positive({5}));
    EXPECT_TRUE(Proto->ReadItemIndexed(0x3005, values, 2));
    Peer->QueueAnswer(Positive({1, 2, 3}));
    EXPECT_TRUE(Proto->ReadItemIndexed(0x3107 | kDescArray, values, 4));
    Peer->QueueAnswer(Positive({0x34, 0x12}));
    EXPECT_TRUE(Proto->ReadItemCell(0x3307 | kDescArray, values, 1, 2));
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(Peer->Frames(), (std::vector<TBytes> {WithChecksum({0x09, 0x05, 2}), WithChecksum({0x29, 0x07, 4}),
                                                     WithChecksum({0x0A, 0x07, 1, 2})}));
}

TEST_F(CommandTest, FailedReadLeavesTheStorageUntouched) {
    ConnectUnit();
    // With no retries, one corrupted answer is enough to end the read.
    Proto->SetRetries(0);
    TBytes bad = Positive({1, 2, 3});
    // Flipping bits of the last byte breaks the checksum, so the failure is reported as efChecksum
    // alone.
    bad.back() ^= 0x5A;
    Peer->QueueAnswer(bad);
    int values[3] = {kSentinel, kSentinel, kSentinel};
    EXPECT_FALSE(Proto->ReadItem(0x3100, values));
    EXPECT_EQ(Proto->GetErrorFlags(), efChecksum);
    EXPECT_EQ(values[0], kSentinel);
}

// On entry, length gives the buffer's capacity (4); on return it holds the answer's full count
// (6). Only the first 4 bytes are copied, so the guard byte 0xEE survives.
TEST_F(CommandTest, ReadBlockKeepsWhatFitsAndReportsTheCount) {
    ConnectUnit();
    Peer->QueueAnswer(Positive({1, 2, 3, 4, 5, 6}));
    uint8_t block[5] = {0, 0, 0, 0, 0xEE};
    int length = 4;
    EXPECT_TRUE(Proto->ReadBlock(0x20, block, &length));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(TBytes(block, block + 5), (TBytes {1, 2, 3, 4, 0xEE}));
    EXPECT_EQ(Peer->Frames(), std::vector<TBytes> {WithChecksum({0x48, 0x20})});
}

// The last argument (5) caps how many bytes are copied, and length comes back as the answer's
// count, 7. The sixth byte keeps 0xEE.
TEST_F(CommandTest, RestartThroughExecuteCommand) {
    ConnectUnit();
    Peer->QueueAnswer(Positive({9, 8, 7, 6, 5, 4, 3}));
    uint8_t buffer[6] = {0, 0, 0, 0, 0, 0xEE};
    int length = 1;
    EXPECT_TRUE(Proto->ExecuteCommand(0x12, buffer, &length, 5));
    EXPECT_EQ(length, 7);
    EXPECT_EQ(TBytes(buffer, buffer + 6), (TBytes {9, 8, 7, 6, 5, 0xEE}));
    EXPECT_EQ(Peer->Frames(), (std::vector<TBytes> {{0x01, 0x12, 0x00, 0x13}}));
}

// The first answer, 0x00, is not ready and the second, 0xAC, is, so two reads are made. The
// simulated clock shows at least 500 ms between them. A negative wait is treated as zero: exactly
// one read, and false when that read is not ready.
TEST_F(CommandTest, WaitForItemReadyPollsUntilReady) {
    ConnectUnit();
    Peer->QueueAnswer(Positive({0x00}));
    Peer->QueueAnswer(Positive({0xAC}));
    const int64_t start = Lines.Clock().NowMs();
    EXPECT_TRUE(Proto->WaitForItemReady(0x02, 2000));
    EXPECT_EQ(Peer->Frames().size(), 2u);
    EXPECT_GE(Lines.Clock().NowMs() - start, 500) << "the poll's pause";
    Peer->SetResponder([](const TBytes&) { return Positive({0x00}); });
    EXPECT_FALSE(Proto->WaitForItemReady(0x02, -5));  // counts as 0: one read
    EXPECT_EQ(Peer->Frames().size(), 3u);
}

// --- identity and connection -------------------------------------------------------

TEST_F(CommandTest, FourByteIdentityKeepsBytesFourAndFive) {
    // A four-byte identity fills only the first four fields, so 0xAA and 0xBB stay in bytes four
    // and five. ReadIdentity opens the port but does not connect.
    Peer->QueueAnswer(IdentityAnswer({0x30, 0x60, 5, 2}));
    TKuvIdentity id {9, 9, 9, 9, 0xAA, 0xBB};
    EXPECT_TRUE(Proto->ReadIdentity(id));  // opens the port itself
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_FALSE(Proto->IsConnected());
    const TKuvIdentity expected {0x30, 0x60, 5, 2, 0xAA, 0xBB};
    EXPECT_EQ(std::memcmp(&id, &expected, 6), 0);
}

// Six bytes overwrite every field of the record.
TEST_F(CommandTest, SixByteIdentityFillsTheRecord) {
    Peer->QueueAnswer(IdentityAnswer({0x30, 0x03, 1, 4, 0x60, 0x77}));
    TKuvIdentity id {9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(Proto->ReadIdentity(id));
    const TKuvIdentity expected {0x30, 0x03, 1, 4, 0x60, 0x77};
    EXPECT_EQ(std::memcmp(&id, &expected, 6), 0);
}

class IdentityCountTest : public CommandTest, public ::testing::WithParamInterface<int> {};

// Only four or six bytes make an identity: with any other count the exchange
// fails and the record keeps what it held.
TEST_P(IdentityCountTest, OtherCountsFailAndLeaveTheRecord) {
    // With no retries, a single badly sized answer makes the exchange fail.
    Proto->SetRetries(0);
    TBytes identity {0x30, 0x60, 5, 2, 0x60, 0x77, 0x11};
    // Cuts the seven-byte list down to the parameter's count, so each case sends a prefix of the
    // same bytes.
    identity.resize(size_t(GetParam()));
    Peer->QueueAnswer(IdentityAnswer(identity));
    TKuvIdentity id {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(Proto->ReadIdentity(id));
    // The wrong count is reported with the same flag as a bad checksum.
    EXPECT_EQ(Proto->GetErrorFlags(), efChecksum);
    const TKuvIdentity untouched {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(std::memcmp(&id, &untouched, 6), 0);
}

INSTANTIATE_TEST_SUITE_P(Proto, IdentityCountTest, ::testing::Values(0, 1, 2, 3, 5, 7),
                         [](const auto& test) { return "Count" + std::to_string(test.param); });

// The responder answers the identity question positively but with no data. The scan does not take
// that as a unit: it fails over index 0 alone and leaves the port closed.
TEST_F(CommandTest, ScanTakesNoEmptyIdentityForAUnit) {
    Peer->SetResponder(Unit({}));
    TKuvIdentity id {0x30, 0x60, 5, 2, 0x60, 0};  // what an earlier unit left there
    EXPECT_FALSE(Proto->ScanPorts(id, 0, 0));
    EXPECT_FALSE(Proto->IsPortOpen());
}

// The port is open but not connected, so Disconnect sends nothing. It still closes the port and
// posts one kStatusDisconnected notice with WParam 0.
TEST_F(CommandTest, DisconnectWhileNotConnectedSendsNothing) {
    ASSERT_TRUE(Proto->OpenPort());
    Proto->Disconnect();
    EXPECT_FALSE(Proto->IsPortOpen());
    EXPECT_EQ(Notices.Notices, (std::vector<TNotice> {{true, WM_PROTO_STATUS, 0, kStatusDisconnected}}));
    EXPECT_TRUE(Peer->Received().empty());
}

// The silent peer gets the disconnect frame exactly once. The missing answer sets efNoAnswer, yet
// the connection and the port end up closed and one disconnection notice is sent.
TEST_F(CommandTest, DisconnectMakesOneAttempt) {
    ConnectUnit();
    Proto->Disconnect();  // the peer stays silent
    EXPECT_EQ(Peer->Frames(), (std::vector<TBytes> {{0x00, 0x01, 0x01}}));
    EXPECT_TRUE(Proto->GetErrorFlags() & efNoAnswer);
    EXPECT_FALSE(Proto->IsConnected());
    EXPECT_FALSE(Proto->IsPortOpen());
    ASSERT_EQ(Notices.Notices.size(), 1u);
    EXPECT_EQ(Notices.Notices[0].LParam, kStatusDisconnected);
}

struct TAnyModeCase {
    const char* Name;
    TBytes Identity;
    uint8_t BootStatus;
    bool Connects;
    std::vector<TBytes> Frames;
};

class ConnectAnyModeTest : public CommandTest, public ::testing::WithParamInterface<TAnyModeCase> {};

// The call's result, the connected state and the open port all follow the case's Connects value.
TEST_P(ConnectAnyModeTest, ConnectsWhenTheUnitLets) {
    const TAnyModeCase& c = GetParam();
    Peer->SetResponder(Unit(c.Identity, c.BootStatus));
    EXPECT_EQ(Proto->ConnectAnyMode(), c.Connects);
    EXPECT_EQ(Proto->IsConnected(), c.Connects);
    EXPECT_EQ(Proto->IsPortOpen(), c.Connects);
    EXPECT_EQ(Peer->Frames(), c.Frames);
}

const TBytes kIdentityFrame {0x00, 0x02, 0x02};
const TBytes kBootStatusFrame {0x00, 0x0B, 0x0B};
const TBytes kConnectFrame {0x01, 0x00, 0x3A, 0x3B};

// An application identity (0x60 in byte 1) connects without the boot-status question. A boot
// loader (0x03) is asked for its status: 0xAC and 0xF0 connect, while 0x00 ends the exchange after
// that question, with the port closed.
INSTANTIATE_TEST_SUITE_P(
    Proto, ConnectAnyModeTest,
    ::testing::Values(
        TAnyModeCase {"Application", {0x30, 0x60, 5, 2}, 0x00, true, {kIdentityFrame, kConnectFrame}},
        TAnyModeCase {"BootLoaderReady", {0x30, 0x03, 5, 2, 0x60, 0}, 0xAC, true,
                      {kIdentityFrame, kBootStatusFrame, kConnectFrame}},
        TAnyModeCase {"BootLoaderWaiting", {0x30, 0x03, 5, 2, 0x60, 0}, 0xF0, true,
                      {kIdentityFrame, kBootStatusFrame, kConnectFrame}},
        TAnyModeCase {"BootLoaderNotReady", {0x30, 0x03, 5, 2, 0x60, 0}, 0x00, false,
                      {kIdentityFrame, kBootStatusFrame}}),
    [](const auto& test) { return std::string(test.param.Name); });

// --- scans -------------------------------------------------------------------------

TEST_F(CommandTest, ScanFindsTheUnitOnCom3AndStaysThere) {
    // COM1 holds a line that echoes but never answers; there is no COM2.
    TFakeLine& unit = Lines.Add(2);
    // Index 2 is COM3. Index 0, the fixture's own peer, echoes but never answers, and index 1 has
    // no line.
    unit.SetResponder(Unit({0x30, 0x60, 5, 2}));
    TKuvIdentity id;
    EXPECT_TRUE(Proto->ScanPorts(id, 0, 255));
    EXPECT_EQ(Proto->GetComPort(), 2);
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_FALSE(Proto->IsConnected());
    EXPECT_FALSE(Proto->IsQuiet());
    EXPECT_EQ(id.Family, 0x30);
    EXPECT_EQ(id.Program, 0x60);
    // One notice per port that opened, sent before its identity is asked,
    // also for COM1 whose question failed.
    EXPECT_EQ(Notices.Notices, (std::vector<TNotice> {{false, WM_PROTO_STATUS, 0, kStatusScanningPort},
                                                      {false, WM_PROTO_STATUS, 2, kStatusScanningPort}}));
    // The quiet scan asks the silent line once and does not retry.
    EXPECT_EQ(Peer->Frames().size(), 1u);  // quiet: one question to the silent line
    // The port left open by the scan can be connected directly.
    EXPECT_TRUE(Proto->Connect());
}

// Here the unit is again on index 2, with no line on index 1.
TEST_F(CommandTest, ScanReportsAPortInUseButNoMissingOne) {
    Lines.Add(2).SetResponder(Unit({0x30, 0x60, 5, 2}));
    // A second protocol object on the same clock holds index 0, so the scan's attempt to open
    // index 0 fails as in use. That failure produces a WM_PROTO_PORT_ERROR notice with WParam 0.
    // The missing index 1 produces none.
    proto::TProtoKUV holder(Lines.NewPort(), Lines.Clock());  // another program on COM1
    ASSERT_TRUE(holder.OpenPort());
    TKuvIdentity id;
    EXPECT_TRUE(Proto->ScanPorts(id, 0, 255));
    EXPECT_EQ(Proto->GetComPort(), 2);
    EXPECT_EQ(Notices.PortErrors, std::vector<std::string> {"line0: in use by another program (taken)"});
    EXPECT_EQ(Notices.Notices.front().Message, WM_PROTO_PORT_ERROR);
    EXPECT_EQ(Notices.Notices.front().WParam, 0);
}

// With no line at index 7, opening fails. The error carries efPortFailed, the NoSuchPort kind, a
// message naming line7 and WParam 7.
TEST_F(CommandTest, CommandOnAPortThatDoesNotOpenSaysWhy) {
    Proto->SetComPort(7);
    TKuvIdentity id;
    EXPECT_FALSE(Proto->ReadIdentity(id));
    EXPECT_EQ(Proto->GetErrorFlags(), efPortFailed);
    EXPECT_EQ(Proto->PortError().Kind, proto::TPortFailure::NoSuchPort);
    EXPECT_EQ(Notices.PortErrors, std::vector<std::string> {"line7: no such port (no such line)"});
    EXPECT_EQ(Notices.Notices.front().WParam, 7);
}

// When the first index is above the last, the scan only closes the port that was open. It sends no
// notices and leaves GetComPort at 0.
TEST_F(CommandTest, ScanWithFirstAfterLastOnlyClosesThePort) {
    ASSERT_TRUE(Proto->OpenPort());
    TKuvIdentity id;
    EXPECT_FALSE(Proto->ScanPorts(id, 5, 4));
    EXPECT_FALSE(Proto->IsPortOpen());
    EXPECT_EQ(Proto->GetComPort(), 0);
    EXPECT_TRUE(Notices.Notices.empty());
    EXPECT_FALSE(Proto->ScanPorts(id, 0, 256));
}

// After a scan that finds nothing, GetComPort holds the last index tried, 3. Only index 0 has a
// line, so only one notice is sent.
TEST_F(CommandTest, ScanOverNoUnitLeavesTheLastIndex) {
    TKuvIdentity id;
    EXPECT_FALSE(Proto->ScanPorts(id, 0, 3));
    EXPECT_EQ(Proto->GetComPort(), 3);
    EXPECT_FALSE(Proto->IsPortOpen());
    EXPECT_EQ(Notices.Notices.size(), 1u);  // only COM1 opened
}

// The unit on index 1 differs from the wanted record in byte 2 (4 against 5) and is passed over.
// The boot loader on index 3 has 0x60, the wanted program, in its fifth byte. It matches even
// though its fourth byte (1) differs from the wanted 0. On success the found identity overwrites
// the wanted record.
TEST_F(CommandTest, FindDeviceMatchesApplicationOrItsBootLoader) {
    Lines.Add(1).SetResponder(Unit({0x30, 0x60, 4, 2}));  // another firmware minor
    TFakeLine& boot = Lines.Add(3);
    boot.SetResponder(Unit({0x30, 0x03, 5, 1, 0x60, 0x11}));
    TKuvIdentity wanted {0x30, 0x60, 5, 0, 0, 0};
    EXPECT_TRUE(Proto->FindDevice(wanted));
    EXPECT_EQ(Proto->GetComPort(), 3);
    const TKuvIdentity expected {0x30, 0x03, 5, 1, 0x60, 0x11};
    EXPECT_EQ(std::memcmp(&wanted, &expected, 6), 0);
}

// The boot loader with status 0x00 gets only the identity and boot-status questions before the
// search moves on and stops at index 4.
TEST_F(CommandTest, FindDeviceAnyModeSkipsABootLoaderThatIsNotReady) {
    TFakeLine& boot = Lines.Add(1);
    boot.SetResponder(Unit({0x30, 0x03, 5, 1, 0x60, 0}, 0x00));
    Lines.Add(4).SetResponder(Unit({0x30, 0x60, 5, 1}));
    EXPECT_TRUE(Proto->FindDeviceAnyMode());
    EXPECT_EQ(Proto->GetComPort(), 4);
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_EQ(boot.Frames(), (std::vector<TBytes> {kIdentityFrame, kBootStatusFrame}));
}

// A boot loader reporting 0xF0 is taken, but only after the simulated clock has advanced at least
// 10000 ms.
TEST_F(CommandTest, FindDeviceAnyModeTakesAWaitingBootLoaderAfterItsPause) {
    Lines.Add(1).SetResponder(Unit({0x30, 0x03, 5, 1, 0x60, 0}, 0xF0));
    const int64_t start = Lines.Clock().NowMs();
    EXPECT_TRUE(Proto->FindDeviceAnyMode());
    EXPECT_EQ(Proto->GetComPort(), 1);
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_GE(Lines.Clock().NowMs() - start, 10000);
}
