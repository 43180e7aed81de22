// The protocol trace against the ECU simulator: what the object sent and
// received, each attempt's outcome and what followed it, and the port's
// events, as the support file and `kuv-tool --trace` show them; and the
// library's support entry as an owner finds it by name.
#include "PtyFixture.h"

#include "ProtoKuv/ProtoSupport.h"
#include "common/Version.h"
#include "common/platform/DynamicLibrary.h"
#include "tools/ecusim/EcuSim.h"

#include <algorithm>

using namespace kuv;
using namespace kuv::test;
using kuv::ecusim::TEcuSim;
using kuv::ecusim::TEcuSimOptions;
using kuv::ecusim::TSimMatch;
using kuv::proto::TTraceFollow;
using kuv::proto::TTraceKind;
using kuv::proto::TTraceOutcome;
using kuv::proto::TTraceRecord;

namespace {

// The run-state item's descriptor, with all three flags false and a count of 0; the tests read it
// into a single int.
const int32_t kRunState = MakeDescriptor(ecusim::kCodeRunState, false, false, false, 0);

// Each test starts with a simulator already running on the port named for index 0 and a protocol
// object set to that port but not yet connected.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEcuSimOptions options;
        // The simulator makes its port inside the test's own port folder, so tests do not share
        // ports.
        options.PortDir = Ports.Path();
        options.PortName = TEcuSim::ComName(0);
        Sim = std::make_unique<TEcuSim>(options);
        // A fatal failure here stops the test before its body runs, and the simulator's error is
        // printed with it.
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        Proto = std::make_unique<proto::TProtoKUV>();
        Proto->SetComPort(0);
        // The short test timings let the time-outs and retries below finish quickly.
        Proto->SetReadInterval(kTestReadIntervalMs);
        Proto->SetAnswerTimeout(kTestAnswerTimeoutMs);
        Proto->SetBusyDelay(kTestBusyDelayMs);
    }

    // Keeps only the Received records, in trace order. A time-out is also recorded as Received,
    // with no bytes, so each attempt appears here once.
    std::vector<TTraceRecord> Answers() const {
        std::vector<TTraceRecord> out;
        for (const TTraceRecord& r : Proto->Trace().Records())
            if (r.Kind == TTraceKind::Received) out.push_back(r);
        return out;
    }
    std::string Text() const { return Proto->Trace().Text("test"); }

    // Declared before Sim and Proto, so it is destroyed after both of them.
    TPortFolder Ports;
    std::unique_ptr<TEcuSim> Sim;
    std::unique_ptr<proto::TProtoKUV> Proto;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(TraceTest, RefusedConnectionShowsTheRefusal) {
    // Every connect command is refused, so no retry can get a different answer.
    Sim->Refuse(TSimMatch::Command(ecusim::kCmdConnect));
    ASSERT_FALSE(Proto->Connect());
    ASSERT_EQ(Proto->GetErrorFlags(), efRefused);

    // Records() returns a copy, so the iterator below stays valid while the test checks it.
    const std::vector<TTraceRecord> records = Proto->Trace().Records();
    const auto sent = std::find_if(records.begin(), records.end(),
                                   [](const TTraceRecord& r) { return r.Kind == TTraceKind::Sent; });
    ASSERT_NE(sent, records.end());
    EXPECT_EQ(sent->Bytes, (std::vector<uint8_t> {0x01, 0x00, 0x3A, 0x3B}));
    const std::vector<TTraceRecord> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);  // a refusal is never asked again
    EXPECT_EQ(answers[0].Outcome, TTraceOutcome::Refused);
    // Bytes keeps the answer exactly as it arrived, not only its outcome.
    EXPECT_EQ(answers[0].Bytes.at(0), 0xCA);

    const std::string text = Text();
    EXPECT_TRUE(Contains(text, "01 00 3A 3B")) << text;
    EXPECT_TRUE(Contains(text, "connect")) << text;
    EXPECT_TRUE(Contains(text, "refused (reason 0x10)")) << text;
    // The port opened for the attempt and closed after it.
    EXPECT_TRUE(Contains(text, "port  COM1 opened")) << text;
    EXPECT_TRUE(Contains(text, "port  COM1 closed")) << text;
}

TEST_F(TraceTest, NegativeAnswerKeepsItsCode) {
    ASSERT_TRUE(Proto->Connect());
    // Only one answer is negative, so the retry that follows succeeds and ReadItem returns true.
    // The "of 5" in the text is the default retry count.
    Sim->AnswerNegative(TSimMatch::Item(ecusim::kCodeRunState), 0x05, 1);
    int value = 0;
    ASSERT_TRUE(Proto->ReadItem(kRunState, &value));
    const std::string text = Text();
    EXPECT_TRUE(Contains(text, "negative (reason 0x05), retry 1 of 5")) << text;
}

TEST_F(TraceTest, TimeOutAndRetryAppearAsSuch) {
    ASSERT_TRUE(Proto->Connect());
    // Only the first read attempt is silent, so the retry succeeds.
    Sim->Silence(TSimMatch::Item(ecusim::kCodeRunState), 1);
    int value = 0;
    ASSERT_TRUE(Proto->ReadItem(kRunState, &value));

    const std::vector<TTraceRecord> answers = Answers();
    ASSERT_GE(answers.size(), 3u);  // connect, the silent attempt, the retry
    // The second-to-last answer is the silent attempt and the last is its retry. Connect's answer
    // comes before both.
    const TTraceRecord& silent = answers[answers.size() - 2];
    EXPECT_EQ(silent.Outcome, TTraceOutcome::TimeOut);
    EXPECT_TRUE(silent.Bytes.empty());
    EXPECT_EQ(silent.Follow, TTraceFollow::Retry);
    EXPECT_EQ(silent.Attempt, 1);
    EXPECT_EQ(answers.back().Outcome, TTraceOutcome::Positive);

    const std::string text = Text();
    // An empty time-out record is printed as "(nothing)".
    EXPECT_TRUE(Contains(text, "<-    (nothing)")) << text;
    EXPECT_TRUE(Contains(text, "time-out, retry 1 of 5")) << text;
    EXPECT_TRUE(Contains(text, "read item 0x02")) << text;
}

TEST_F(TraceTest, SilentUnitEndsInADroppedConnection) {
    ASSERT_TRUE(Proto->Connect());
    // Set after Connect, so the connect used the default retry count. Two attempts are made: the
    // first and one retry.
    Proto->SetRetries(1);
    // With no count given, every request from now on goes unanswered.
    Sim->Silence(TSimMatch::AnyRequest());
    int value = 0;
    ASSERT_FALSE(Proto->ReadItem(kRunState, &value));
    const std::string text = Text();
    EXPECT_TRUE(Contains(text, "time-out, retry 1 of 1")) << text;
    EXPECT_TRUE(Contains(text, "time-out, gave up after 2 attempts, connection dropped")) << text;
    EXPECT_TRUE(Contains(text, "port  COM1 closed")) << text;
}

TEST_F(TraceTest, PortThatDoesNotOpenGivesItsReason) {
    // Port names count from 1, so index 5 is COM6. The record keeps the index 5 and the text shows
    // the name COM6.
    Proto->SetComPort(5);  // no COM6 in the test's port folder
    TKuvIdentity identity;
    ASSERT_FALSE(Proto->ReadIdentity(identity));
    const std::vector<TTraceRecord> records = Proto->Trace().Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().Kind, TTraceKind::PortFailed);
    EXPECT_EQ(records.back().Port, 5);
    EXPECT_TRUE(Contains(Text(), "port  COM6 did not open: ")) << Text();
}

TEST(Trace, KeepsTheNewestRecords) {
    // A trace used on its own, without a protocol object. Record i is stamped with AtMs i, so the
    // stamps show which records were kept.
    proto::TProtoTrace trace;
    const uint8_t frame[] = {0x00, 0x02, 0x02};
    const size_t total = proto::kTraceRecords + 10;
    // There are 10 more records than the trace holds, so stamps 0 to 9 are dropped. The oldest one
    // kept is 10 and the newest is total - 1.
    for (size_t i = 0; i < total; ++i) trace.Sent(int64_t(i), frame, 3, true);
    const std::vector<TTraceRecord> records = trace.Records();
    ASSERT_EQ(records.size(), proto::kTraceRecords);
    EXPECT_EQ(records.front().AtMs, 10);
    EXPECT_EQ(records.back().AtMs, int64_t(total - 1));
    EXPECT_EQ(trace.Dropped(), 10u);
    EXPECT_TRUE(Contains(trace.Text("x"), ", 10 older ones dropped")) << trace.Text("x").substr(0, 200);
}

TEST_F(TraceTest, SupportEntryOfTheBuiltLibrary) {
    std::string error;
    // Loads the built library from disk rather than using the copy linked into this test, so the
    // exported entry points are what is checked.
    platform::LibraryHandle handle = platform::LoadLibraryFile(KUV_BIN_DIR "/libProtoKuv.so", &error);
    ASSERT_NE(handle, nullptr) << error;
    auto get = reinterpret_cast<TGetProtoSupport>(platform::FindSymbol(handle, kSupportExportName));
    auto create = reinterpret_cast<TCreateClassInstance>(platform::FindSymbol(handle, kCreateExportName));
    auto destroy = reinterpret_cast<TDestroyClassInstance>(platform::FindSymbol(handle, kDestroyExportName));
    ASSERT_TRUE(get && create && destroy);
    const TProtoSupport* support = get();
    ASSERT_NE(support, nullptr);
    // Size must equal this build's struct size, so the caller and the library agree on the struct
    // layout.
    EXPECT_EQ(support->Size, sizeof(TProtoSupport));
    EXPECT_STREQ(support->Version, KUV_VERSION);

    // The created object is not given a port, so it uses the default. The fixture's simulator
    // answers there, on COM1.
    TProtoKuv* object = create();
    object->SetReadInterval(kTestReadIntervalMs);
    object->SetAnswerTimeout(kTestAnswerTimeoutMs);
    TKuvIdentity identity;
    ASSERT_TRUE(object->ReadIdentity(identity));
    std::string text;
    // The lambda captures nothing, so it converts to the TTextSink function pointer. The string it
    // appends to is passed through context.
    const TTextSink sink = [](void* context, const char* data, size_t length) {
        static_cast<std::string*>(context)->append(data, length);
    };
    ASSERT_TRUE(support->WriteTrace(object, sink, &text));
    EXPECT_TRUE(Contains(text, "identity")) << text;
    EXPECT_TRUE(Contains(text, "positive")) << text;
    // The port list names the unit's port, which this object holds open.
    std::string ports;
    ASSERT_TRUE(support->ListPorts(object, sink, &ports));
    EXPECT_TRUE(Contains(ports, "COM1: open in this program")) << ports;
    // The object is destroyed before the library is freed, because its code lives in the library.
    destroy(object);
    platform::FreeLibraryHandle(handle);
}

}  // namespace
