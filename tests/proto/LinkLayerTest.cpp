// Link layer against a scripted far end on an in-memory line: frame bytes,
// checksums, echo, answer kinds, the retry rule and automatic disconnection.
#include "ProtoFixture.h"

#include <random>

using namespace kuv;
using namespace kuv::test;

namespace {

constexpr int32_t kByteItem = 0x02;  // code 2, one byte
// ReadItem with this descriptor fills 20 ints; several tests size their buffers and guards for
// those 20 ints.
const int32_t kVector20 = MakeDescriptor(0x00, true, false, false, 20);

// Adding one to the last byte breaks the sum; the uint8_t cast wraps 0xFF around to 0x00.
TBytes BadChecksum(TBytes answer) {
    answer.back() = uint8_t(answer.back() + 1);
    return answer;
}

class LinkTest : public TProtoFixture {};

}  // namespace

// --- frames ----------------------------------------------------------------------

struct TFrameCase {
    const char* Name;
    uint8_t Command;
    TBytes Payload;
    TBytes Frame;
};

class FrameTest : public LinkTest, public ::testing::WithParamInterface<TFrameCase> {};

TEST_P(FrameTest, RequestGoesOutByteForByte) {
    const TFrameCase& c = GetParam();
    ConnectUnit();
    Peer->QueueAnswer(Positive());
    TBytes payload = c.Payload;
    int length = int(payload.size());
    EXPECT_TRUE(Proto->ExecuteCommand(c.Command, payload.data(), &length, 0));
    EXPECT_EQ(Peer->Frames(), std::vector<TBytes> {c.Frame});
}

// The cases give the layout: length, command, payload, then a checksum that is the byte sum modulo
// 256. For example, 0x01 + 0x12 + 0x00 = 0x13, and 0x06 + 0x05 + (1 + … + 6) = 0x20. Seven payload
// bytes put 0x07 in the first byte and insert a byte holding the length plus one (0x08) after the
// command.
INSTANTIATE_TEST_SUITE_P(
    Proto, FrameTest,
    ::testing::Values(
        TFrameCase {"Restart", 0x12, {0x00}, {0x01, 0x12, 0x00, 0x13}},
        TFrameCase {"NoPayload", 0x02, {}, {0x00, 0x02, 0x02}},
        TFrameCase {"SixBytesNoExtendedLength", 0x05, {1, 2, 3, 4, 5, 6}, {0x06, 0x05, 1, 2, 3, 4, 5, 6, 0x20}},
        TFrameCase {"SevenBytesExtendedLength", 0x05, {1, 2, 3, 4, 5, 6, 7},
                    {0x07, 0x05, 0x08, 1, 2, 3, 4, 5, 6, 7, 0x30}}),
    [](const auto& test) { return std::string(test.param.Name); });

// 254 bytes is the longest payload, because the extended byte then holds 255, the largest value a
// byte can carry. The frame is 1 + 1 + 1 + 254 + 1 = 258 bytes.
TEST_F(LinkTest, LongestPayloadUsesTheWholeExtendedLength) {
    ConnectUnit();
    Peer->QueueAnswer(Positive());
    TBytes payload(254, 0x01);
    int length = 254;
    EXPECT_TRUE(Proto->ExecuteCommand(0x20, payload.data(), &length, 0));
    ASSERT_EQ(Peer->Frames().size(), 1u);
    const TBytes frame = Peer->Frames()[0];
    ASSERT_EQ(frame.size(), 258u);
    EXPECT_EQ(frame[0], 0x07);
    EXPECT_EQ(frame[2], 255);
    EXPECT_EQ(frame.back(), Sum(TBytes(frame.begin(), frame.end() - 1)));
}

// 255 payload bytes would need 256 in the extended byte, so the frame is refused before any byte
// is written. Only efShortTransfer is set, and the connection stays up.
TEST_F(LinkTest, PayloadBeyondTheExtendedLengthIsNotSent) {
    ConnectUnit();
    TBytes payload(255, 0x01);
    int length = 255;
    EXPECT_FALSE(Proto->ExecuteCommand(0x20, payload.data(), &length, 0));
    EXPECT_EQ(Proto->GetErrorFlags(), efShortTransfer);
    EXPECT_TRUE(Proto->IsConnected());
    EXPECT_TRUE(Peer->Received().empty());
}

// The connect request is length 1, command 0x00, payload 0x3A and checksum 0x3B; the identity
// request is command 0x02 with no payload.
TEST_F(LinkTest, ChecksumsOfConnectAndIdentityRequests) {
    Peer->QueueAnswer(Positive());  // 0x53, 0x00, 0x53: positive with count 0
    EXPECT_TRUE(Proto->Connect());
    Peer->QueueAnswer(Positive({0x30, 0x60, 5, 2}));
    TKuvIdentity id;
    EXPECT_TRUE(Proto->ReadIdentity(id));
    EXPECT_EQ(Peer->Frames(), (std::vector<TBytes> {{0x01, 0x00, 0x3A, 0x3B}, {0x00, 0x02, 0x02}}));
}

// Writing -1 to the one-byte item sends 0xFF, and the checksum 0x11 + 0x02 + 0xFF = 0x112 keeps
// its low byte, 0x12. The answer's two bytes are taken low byte first, so 0x34, 0x12 gives 0x1234.
TEST_F(LinkTest, DirectModeSendsTheSameBytesOneByOne) {
    ConnectUnit();
    Proto->SetDirectMode();
    Peer->QueueAnswer(Positive());
    EXPECT_TRUE(Proto->WriteItem(kByteItem, -1));
    Peer->QueueAnswer(Positive({0x34, 0x12}));
    int value = 0;
    EXPECT_TRUE(Proto->ReadItem(0x210, &value));
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(Peer->Frames(), (std::vector<TBytes> {{0x11, 0x02, 0xFF, 0x12}, {0x08, 0x10, 0x18}}));
}

// With echo on, each byte comes back and is compared, so error flags of 0 mean every echo matched.
// The word goes out low byte first, and the checksum 0x12 + 0xEF + 0xBE = 0x1BF is sent as 0xBF.
TEST_F(LinkTest, DirectModeWordsAddTheSentBytesToTheChecksum) {
    Peer->SetFraming(false);
    Peer->SetEcho(true);
    ASSERT_TRUE(Proto->OpenPort());
    Proto->SetDirectMode();
    Proto->BeginFrame();
    EXPECT_TRUE(Proto->PutByte(0x12));
    EXPECT_TRUE(Proto->PutWord(0xBEEF));
    EXPECT_TRUE(Proto->SendFrame(true));
    EXPECT_EQ(Proto->GetErrorFlags(), 0);
    EXPECT_EQ(Peer->Received(), (TBytes {0x12, 0xEF, 0xBE, uint8_t(0x12 + 0xEF + 0xBE)}));
}

// The buffers hold 260 bytes: 259 frame bytes and the checksum fill them, a
// longer frame is refused before it is sent, and after every send the next
// frame starts empty, with or without BeginFrame.
TEST_F(LinkTest, FrameStartsOverAfterEverySend) {
    // With framing off, the peer logs the raw bytes and sends no answer.
    Peer->SetFraming(false);
    ASSERT_TRUE(Proto->OpenPort());
    Proto->BeginFrame();
    for (int i = 0; i < 259; ++i) ASSERT_TRUE(Proto->PutByte(0x01)) << i;
    EXPECT_TRUE(Proto->SendFrame(true));
    EXPECT_EQ(Peer->Received().size(), 260u);
    // 259 bytes of 0x01 sum to 259, which is sent as 259 modulo 256 = 3.
    EXPECT_EQ(Peer->Received().back(), uint8_t(259));

    Peer->ClearLog();
    EXPECT_TRUE(Proto->SendFrame(true));  // nothing put: an empty frame's checksum alone
    EXPECT_EQ(Peer->Received(), TBytes {0x00});
    Peer->ClearLog();
    EXPECT_TRUE(Proto->PutByte(0x42));
    EXPECT_TRUE(Proto->SendFrame(true));
    EXPECT_EQ(Peer->Received(), (TBytes {0x42, 0x42}));

    Peer->ClearLog();
    Proto->BeginFrame();
    for (int i = 0; i < 259; ++i) ASSERT_TRUE(Proto->PutByte(0x01)) << i;
    // The 260th byte is refused and sets efShortTransfer. With that flag set, the send is skipped
    // as well, so nothing reaches the line.
    EXPECT_FALSE(Proto->PutByte(0x01));
    EXPECT_EQ(Proto->GetErrorFlags(), efShortTransfer);
    EXPECT_FALSE(Proto->SendFrame(true));
    EXPECT_TRUE(Peer->Received().empty());
}

// --- answers ---------------------------------------------------------------------

struct TPauseCase {
    const char* Name;
    TPause Pause;
    bool Read;
};

class AnswerPauseTest : public LinkTest, public ::testing::WithParamInterface<TPauseCase> {};

// Every answer byte has a wait of its own, t/2 + 2t = 250 ms, wherever it
// falls in the answer.
TEST_P(AnswerPauseTest, EachAnswerByteWaitsItsOwnTimeOut) {
    // Retries are off, so the pause must fit inside a single attempt. The zeroed values array
    // shows whether the data was stored.
    ConnectUnit();
    Proto->SetRetries(0);
    TBytes data(20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
    Peer->QueueAnswer(Positive(data), GetParam().Pause);
    int values[20] = {};
    EXPECT_EQ(Proto->ReadItem(kVector20, values), GetParam().Read) << std::hex << Proto->GetErrorFlags();
    EXPECT_EQ(Proto->GetErrorFlags(), GetParam().Read ? 0 : efShortTransfer);
    EXPECT_EQ(values[19], GetParam().Read ? 20 : 0);
}

// The pause is keyed by byte position in the 23-byte answer: position 1 is the count, positions 2
// to 21 are the data, and 22 is the checksum. A wait of 251 ms is one millisecond over the 250 ms
// limit.
INSTANTIATE_TEST_SUITE_P(Proto, AnswerPauseTest,
                         ::testing::Values(TPauseCase {"InsideTheData", {10, 150}, true},
                                           TPauseCase {"LongestInsideTheData", {10, 250}, true},
                                           TPauseCase {"TooLongInsideTheData", {10, 251}, false},
                                           TPauseCase {"BeforeTheCount", {1, 250}, true},
                                           TPauseCase {"BeforeTheChecksum", {22, 250}, true}),
                         [](const auto& test) { return std::string(test.param.Name); });


// The far end answers busy twice, so there are three frames in all. On the line's clock, each
// repeat comes at least one busy delay after the busy answer before it.
TEST_F(LinkTest, BusyIsRepeatedAfterTheBusyDelay) {
    ConnectUnit();
    Peer->QueueAnswer(Busy());
    Peer->QueueAnswer(Busy());
    Peer->QueueAnswer(Positive());
    const int64_t start = Lines.Clock().NowMs();
    EXPECT_TRUE(Proto->WriteItem(kByteItem, 1));
    EXPECT_EQ(Proto->GetErrorFlags(), 0);
    EXPECT_EQ(Peer->Frames().size(), 3u);
    EXPECT_GE(Lines.Clock().NowMs() - start, 2 * kTestBusyDelayMs);
}

struct TFailCase {
    const char* Name;
    TBytes Answer;
    int32_t Flags;
};

class SingleAttemptTest : public LinkTest, public ::testing::WithParamInterface<TFailCase> {};

// With no retries each answer kind shows its own error bits.
TEST_P(SingleAttemptTest, AnswerSetsItsErrorBits) {
    ConnectUnit();
    Proto->SetRetries(0);
    Peer->QueueAnswer(GetParam().Answer);
    EXPECT_FALSE(Proto->WriteItem(kByteItem, 1));
    EXPECT_EQ(Proto->GetErrorFlags(), GetParam().Flags);
    EXPECT_EQ(Peer->Frames().size(), 1u);
}

// The flags depend on the answer: a busy or negative answer with a bad checksum counts as no
// answer; an unknown first byte counts as no answer; silence adds efShortTransfer; a positive
// answer with a bad checksum sets only efChecksum; and a positive answer cut before its checksum
// sets only efShortTransfer.
INSTANTIATE_TEST_SUITE_P(
    Proto, SingleAttemptTest,
    ::testing::Values(TFailCase {"Busy", Busy(), efBusy | efNegative},
                      TFailCase {"BusyBadChecksum", BadChecksum(Busy()), efNoAnswer | efNegative | efChecksum},
                      TFailCase {"Negative", Negative(0x01), efNegative},
                      TFailCase {"NegativeBadChecksum", BadChecksum(Negative(0x10)), efNoAnswer | efNegative | efChecksum},
                      TFailCase {"UnknownFirstByte", {0x42, 0x00, 0x42}, efNoAnswer | efNegative},
                      TFailCase {"Silence", {}, efNoAnswer | efNegative | efShortTransfer},
                      TFailCase {"PositiveBadChecksum", BadChecksum(Positive()), efChecksum},
                      TFailCase {"PositiveWithoutChecksum", {0x53, 0x00}, efShortTransfer}),
    [](const auto& test) { return std::string(test.param.Name); });

// Negative(0x13) is a refusal: it is not repeated, the error word holds only efRefused, and no
// notice is posted. Compare Negative(0x01) below, which is repeated.
TEST_F(LinkTest, RefusalIsFinalAndKeepsTheConnection) {
    ConnectUnit();
    Peer->SetResponder([](const TBytes&) { return Negative(0x13); });
    EXPECT_FALSE(Proto->WriteItem(kByteItem, 1));
    EXPECT_EQ(Proto->GetErrorFlags(), efRefused);
    EXPECT_EQ(Peer->Frames().size(), 1u);
    EXPECT_TRUE(Proto->IsConnected());
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_TRUE(Notices.Notices.empty());
}

TEST_F(LinkTest, NegativeAnswerIsRepeated) {
    ConnectUnit();
    Peer->QueueAnswer(Negative(0x01));
    Peer->QueueAnswer(Positive());
    EXPECT_TRUE(Proto->WriteItem(kByteItem, 1));
    EXPECT_EQ(Peer->Frames().size(), 2u);
}

TEST_F(LinkTest, EchoMismatchFailsTheAttempt) {
    ConnectUnit();
    Proto->SetRetries(0);
    Peer->CorruptEchoOfNextFrame();
    Peer->QueueAnswer(Positive());
    EXPECT_FALSE(Proto->WriteItem(kByteItem, 1));
    EXPECT_EQ(Proto->GetErrorFlags(), efEcho);
}

TEST_F(LinkTest, EchoMismatchIsRepeated) {
    ConnectUnit();
    Peer->CorruptEchoOfNextFrame();
    Peer->QueueAnswer(Positive());
    Peer->QueueAnswer(Positive());
    EXPECT_TRUE(Proto->WriteItem(kByteItem, 1));
    EXPECT_EQ(Peer->Frames().size(), 2u);
}

// --- retries and disconnection ---------------------------------------------------

TEST_F(LinkTest, SixSilentAttemptsDropTheConnectionWithOneNotice) {
    // With the default 5 retries, there are six attempts before the object disconnects, closes the
    // port and posts exactly one notice carrying the final error word.
    ConnectUnit();
    int values[20] = {};
    EXPECT_FALSE(Proto->ReadItem(kVector20, values));
    EXPECT_EQ(Peer->Frames().size(), 6u);
    const int32_t flags = Proto->GetErrorFlags();
    EXPECT_EQ(flags, efNoAnswer | efNegative | efShortTransfer);
    EXPECT_FALSE(Proto->IsConnected());
    EXPECT_FALSE(Proto->IsPortOpen());
    EXPECT_EQ(Notices.Notices, (std::vector<TNotice> {{true, WM_PROTO_STATUS, flags, kStatusDisconnected}}));
    // Disconnected now: reads fail at once, writes are local edits.
    EXPECT_FALSE(Proto->ReadItem(kVector20, values));
    // While disconnected, the write returns true without sending a frame; the frame count stays at
    // six.
    EXPECT_TRUE(Proto->WriteItem(kByteItem, 1));
    EXPECT_EQ(Peer->Frames().size(), 6u);
}

TEST_F(LinkTest, BusyToTheEndAlsoDropsTheConnection) {
    ConnectUnit();
    Peer->SetResponder([](const TBytes&) { return Busy(); });
    EXPECT_FALSE(Proto->WriteItem(kByteItem, 1));
    EXPECT_EQ(Proto->GetErrorFlags(), efBusy | efNegative);
    EXPECT_EQ(Peer->Frames().size(), 6u);
    EXPECT_FALSE(Proto->IsConnected());
    EXPECT_EQ(Notices.Posted().size(), 1u);
}

// The failed connect also makes six attempts, yet only one disconnected notice is posted, not a
// second one for dropping the connection.
TEST_F(LinkTest, FailedConnectPostsOnlyItsOwnNotice) {
    EXPECT_FALSE(Proto->Connect());
    EXPECT_EQ(Peer->Frames().size(), 6u);
    EXPECT_FALSE(Proto->IsConnected());
    EXPECT_FALSE(Proto->IsPortOpen());
    EXPECT_EQ(Notices.Notices,
              (std::vector<TNotice> {{true, WM_PROTO_STATUS, Proto->GetErrorFlags(), kStatusDisconnected}}));
}

TEST_F(LinkTest, ConnectPostsTheConnectedState) {
    Peer->QueueAnswer(Positive());
    EXPECT_TRUE(Proto->Connect());
    EXPECT_EQ(Notices.Notices, (std::vector<TNotice> {{true, WM_PROTO_STATUS, 0, kStatusConnected}}));
}

// In quiet mode a silent read makes one attempt and then stops, with no disconnect and no notice.
// Busy answers are still repeated, and resuming clears the quiet state.
TEST_F(LinkTest, QuietModeNeitherRepeatsNorDisconnects) {
    ConnectUnit();
    Proto->SuspendAutoDisconnect();
    int value = 0;
    EXPECT_FALSE(Proto->ReadItem(kByteItem, &value));
    EXPECT_EQ(Peer->Frames().size(), 1u);
    EXPECT_TRUE(Proto->IsConnected());
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_TRUE(Notices.Notices.empty());
    // Busy answers are still repeated.
    Peer->QueueAnswer(Busy());
    Peer->QueueAnswer(Positive({7}));
    EXPECT_TRUE(Proto->ReadItem(kByteItem, &value));
    EXPECT_EQ(value, 7);
    Proto->ResumeAutoDisconnect();
    EXPECT_FALSE(Proto->IsQuiet());
}

// Zero retries means a single attempt, but unlike quiet mode the failure still disconnects and
// posts its notice.
TEST_F(LinkTest, NoRetriesMeansOneAttempt) {
    ConnectUnit();
    Proto->SetRetries(0);
    int value = 0;
    EXPECT_FALSE(Proto->ReadItem(kByteItem, &value));
    EXPECT_EQ(Peer->Frames().size(), 1u);
    EXPECT_FALSE(Proto->IsConnected());
    EXPECT_EQ(Notices.Posted().size(), 1u);
}

// --- malformed answers -----------------------------------------------------------

namespace {

struct TMalformedCase {
    const char* Name;
    TBytes Answer;
};

std::vector<TMalformedCase> MalformedCases() {
    std::vector<TMalformedCase> cases = {
        {"Truncated", {0x53, 0x05, 1, 2}},
        {"CountLargerThanData", {0x53, 0xFF, 1, 2, 3}},
        {"OnlyFirstByte", {0x53}},
        {"BusyTruncated", {0x96}},
        {"NegativeTruncated", {0xCA, 0x00}},
        {"LongerThanTheBuffers", TBytes(600, 0x53)},
        {"MaximalCountThenMore", [] {
             TBytes a {0x53, 0xFF};
             // A count of 0xFF makes an answer of 1 + 1 + 255 = 257 bytes, and 300 more bytes
             // follow it.
             a.resize(257 + 300, 0xEE);
             return a;
         }()},
    };
    // The fixed seed gives the same six random answers on every run, each 1 to 300 bytes long.
    std::mt19937 random(40);
    for (int i = 0; i < 6; ++i) {
        TBytes bytes(size_t(random() % 300 + 1));
        for (auto& b : bytes) b = uint8_t(random());
        if (i % 2 == 0) bytes[0] = 0x53;  // half of them look positive
        cases.push_back({"Random", bytes});
    }
    return cases;
}

}  // namespace

class MalformedTest : public LinkTest, public ::testing::WithParamInterface<TMalformedCase> {};

// No answer, however broken, overruns the caller's storage or holds the
// exchange beyond its time-outs: one attempt waits at most t/2 + the answer
// time-out for the first answer byte, and t/2 + 2t more for the byte after
// which the broken answer runs dry (t = 100 ms).
TEST_P(MalformedTest, EveryReadSurvives) {
    // 50 + 1000 is t/2 plus the default answer time-out for the first byte; 50 + 200 is t/2 + 2t
    // for the last byte. Together that is 1300 ms at most per attempt.
    constexpr int64_t kLongestAttemptMs = (50 + 1000) + (50 + 200);
    ConnectUnit();
    Proto->SuspendAutoDisconnect();  // one attempt each, the port stays open
    const TBytes answer = GetParam().Answer;
    Peer->SetResponder([answer](const TBytes&) { return answer; });
    int64_t start = Peer->NowMs();
    // Each call measures the time since the previous call and then resets the start, so every
    // exchange is bounded on its own.
    auto bounded = [&] {
        const int64_t took = Peer->NowMs() - start;
        start = Peer->NowMs();
        return took <= kLongestAttemptMs;
    };

    // Element 20 is a guard that the 20-value read must not touch.
    int values[21];
    std::fill(std::begin(values), std::end(values), -7);
    Proto->ReadItem(kVector20, values);
    EXPECT_TRUE(bounded());
    EXPECT_EQ(values[20], -7);

    // The 0x210 item fills one int, so word[1] is the guard.
    int word[2] = {-7, -7};
    Proto->ReadItem(0x210, word);
    EXPECT_TRUE(bounded());
    EXPECT_EQ(word[1], -7);

    uint8_t buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), 0xA5);
    int length = 1;
    buffer[0] = 0;
    // With 5 passed as the last argument, buffer[5] must keep its 0xA5 fill.
    Proto->ExecuteCommand(0x12, buffer, &length, 5);
    EXPECT_TRUE(bounded());
    EXPECT_EQ(buffer[5], 0xA5);

    length = 5;
    std::fill(std::begin(buffer), std::end(buffer), 0xA5);
    // The length of 5 limits the block read to five bytes, so buffer[5] is again the guard.
    Proto->ReadBlock(0x20, buffer, &length);
    EXPECT_TRUE(bounded());
    EXPECT_EQ(buffer[5], 0xA5);

    TKuvIdentity id;
    Proto->ReadIdentity(id);
    EXPECT_TRUE(bounded());

    // The next good exchange is not disturbed by what is left on the line.
    Peer->SetResponder({});
    Peer->QueueAnswer(Positive());
    EXPECT_TRUE(Proto->WriteItem(kByteItem, 3)) << std::hex << Proto->GetErrorFlags();
}

INSTANTIATE_TEST_SUITE_P(Proto, MalformedTest, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& test) {
                             // All six random cases share the name "Random", so the index is added
                             // to keep test names unique.
                             return std::string(test.param.Name) + std::to_string(test.index);
                         });
