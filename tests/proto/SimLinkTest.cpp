// The protocol object against the ECU simulator: whole exchanges with a
// unit that keeps its items, and the simulator's named failure modes.
#include "PtyFixture.h"
#include "SimulatedUnit.h"

#include <optional>

using namespace kuv;
using namespace kuv::test;
using kuv::ecusim::TEcuSim;
using kuv::ecusim::TEcuSimOptions;
using kuv::ecusim::TSimDirection;
using kuv::ecusim::TSimMatch;

namespace {

// The serial item, with its first flag true and a count of 20; it is read into an int[20].
const int32_t kUnitSerial = MakeDescriptor(ecusim::kCodeUnitSerial, true, false, false, 20);
// The run-state item, with no flags and a count of 0; it is read into one int.
const int32_t kRunState = MakeDescriptor(ecusim::kCodeRunState, false, false, false, 0);

// Like the trace fixture, but it also records the status notices the protocol object sends to its
// notify window.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override { StartSim(0); }

    // The same portIndex names the simulator's port and sets the object's port, so the two always
    // meet.
    void StartSim(int portIndex, TEcuSimOptions options = {}) {
        Sim = StartUnitOnPort(Ports.Path(), TEcuSim::ComName(portIndex), options);
        ASSERT_TRUE(Sim->IsRunning()) << Sim->LastError();
        Proto = std::make_unique<proto::TProtoKUV>();
        Proto->SetComPort(portIndex);
        Proto->SetReadInterval(kTestReadIntervalMs);
        Proto->SetAnswerTimeout(kTestAnswerTimeoutMs);
        Proto->SetBusyDelay(kTestBusyDelayMs);
        Proto->SetNotifyWindow(&Notices);
    }

    // The simulator's log and the notices are cleared after connecting. RequestCount and Notices
    // then count only the test's own requests, so BusyUnit's 3 excludes the connect.
    void Connect() {
        ASSERT_TRUE(Proto->Connect()) << std::hex << Proto->GetErrorFlags();
        Sim->ClearLog();
        Notices.Notices.clear();
    }

    // A writable vector item of 16-bit elements from the unit's catalogue.
    std::optional<uint8_t> WordVectorItem() const {
        for (int code = 0x12; code < 0x100; ++code) {
            const auto shape = Sim->Shape(uint8_t(code));
            if (shape && shape->Vector && !shape->ReadOnly && shape->Width == 2 && shape->Columns >= 2)
                return uint8_t(code);
        }
        return std::nullopt;
    }

    TPortFolder Ports;
    TNoticeRecorder Notices;
    std::unique_ptr<TEcuSim> Sim;
    std::unique_ptr<proto::TProtoKUV> Proto;
};

}  // namespace

TEST_F(SimTest, ConnectReadWriteDisconnect) {
    Connect();
    EXPECT_TRUE(Sim->IsConnected());
    int serial[20] = {};
    ASSERT_TRUE(Proto->ReadItem(kUnitSerial, serial));
    const auto expected = Sim->UnitSerial();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(serial[i], expected[size_t(i)]) << i;

    const auto code = WordVectorItem();
    ASSERT_TRUE(code);
    const int n = Sim->Shape(*code)->Columns;
    std::vector<int> values(static_cast<size_t>(n));
    // Masked to 16 bits to fit the item's element width; for example, i = 2 gives 2*0x111+1 =
    // 0x223.
    for (int i = 0; i < n; ++i) values[size_t(i)] = (i * 0x111 + 1) & 0xFFFF;
    // Both leading flags are true and the count is n, so the descriptor covers the whole vector.
    // That makes it valid for the whole-array write, the element write and the whole read below.
    const int32_t d = MakeDescriptor(*code, true, true, false, n);
    EXPECT_TRUE(Proto->WriteItemArray(d, values.data()));
    EXPECT_EQ(Sim->Values(*code), values);
    EXPECT_TRUE(Proto->WriteItemElement(d, 1, 0xBEEF));
    std::vector<int> back(size_t(n), -1);
    EXPECT_TRUE(Proto->ReadItem(d, back.data()));
    values[1] = 0xBEEF;
    EXPECT_EQ(back, values);
    int one = -1;
    // Clearing kDescArray makes the descriptor address one element, here the element at index 1.
    EXPECT_TRUE(Proto->ReadItemIndexed(d & ~kDescArray, &one, 1));
    EXPECT_EQ(one, 0xBEEF);

    Proto->Disconnect();
    EXPECT_EQ(Proto->GetErrorFlags(), 0);
    EXPECT_FALSE(Sim->IsConnected());
    // One notice, with error flags 0 in WParam and kStatusDisconnected in LParam.
    EXPECT_EQ(Notices.Notices, (std::vector<TNotice> {{true, WM_PROTO_STATUS, 0, kStatusDisconnected}}));
}

TEST_F(SimTest, IdentityOfFourAndSixByteUnits) {
    // The last two fields are filled in beforehand to show which fields a four-byte unit leaves
    // untouched.
    TKuvIdentity id {0, 0, 0, 0, 0xAA, 0xBB};
    ecusim::TSimIdentity unit;
    unit.FwMinor = 7;
    unit.Extra = 0x42;
    // With false, the unit answers the short identity, so BootAppCode and Extra keep 0xAA and
    // 0xBB. With true, below, both are overwritten from the unit.
    Sim->SetIdentity(unit, false);
    ASSERT_TRUE(Proto->ReadIdentity(id));
    EXPECT_EQ(id.FwMinor, 7);
    EXPECT_EQ(id.BootAppCode, 0xAA);
    EXPECT_EQ(id.Extra, 0xBB);
    Sim->SetIdentity(unit, true);
    ASSERT_TRUE(Proto->ReadIdentity(id));
    EXPECT_EQ(id.BootAppCode, unit.BootAppCode);
    EXPECT_EQ(id.Extra, 0x42);
}

TEST_F(SimTest, BusyUnitIsAskedAgain) {
    Connect();
    // Two busy answers and then the real one make 3 requests.
    Sim->FailBusy(TSimMatch::Item(ecusim::kCodeRunState, TSimDirection::Read), 2);
    int value = 0;
    EXPECT_TRUE(Proto->ReadItem(kRunState, &value));
    EXPECT_EQ(value, ecusim::kRunStateReady);
    EXPECT_EQ(Sim->RequestCount(), 3);
}

TEST_F(SimTest, RefusalEndsTheRequestOnly) {
    Connect();
    Sim->Refuse(TSimMatch::Item(ecusim::kCodeRunState, TSimDirection::Write));
    // A refusal fails at once: one request, no retry, the connection stays up and no notice is
    // sent.
    EXPECT_FALSE(Proto->WriteItem(kRunState, 1));
    EXPECT_EQ(Proto->GetErrorFlags(), efRefused);
    EXPECT_EQ(Sim->RequestCount(), 1);
    EXPECT_TRUE(Proto->IsConnected());
    EXPECT_TRUE(Notices.Notices.empty());
}

TEST_F(SimTest, DamagedAnswersAreRepeated) {
    Connect();
    // Three kinds of damage, one answer each. 4 requests means each damage cost one attempt and
    // the fourth answer was good.
    Sim->CorruptChecksum(TSimMatch::AnyRequest(), 1);
    Sim->CorruptEcho(TSimMatch::AnyRequest(), 1);
    Sim->AnswerNegative(TSimMatch::AnyRequest(), 0x01, 1);
    int serial[20] = {};
    EXPECT_TRUE(Proto->ReadItem(kUnitSerial, serial));
    EXPECT_EQ(Sim->RequestCount(), 4);
}

TEST_F(SimTest, SilentUnitIsDroppedAfterSixAttempts) {
    Connect();
    // By default, 6 requests are one attempt plus 5 retries. After the last one the object drops
    // the connection, closes the port and reports efNoAnswer.
    Sim->Silence(TSimMatch::AnyRequest());
    int value = 0;
    EXPECT_FALSE(Proto->ReadItem(kRunState, &value));
    EXPECT_EQ(Sim->RequestCount(), 6);
    EXPECT_FALSE(Proto->IsConnected());
    EXPECT_FALSE(Proto->IsPortOpen());
    ASSERT_EQ(Notices.Notices.size(), 1u);
    EXPECT_EQ(Notices.Notices[0].LParam, kStatusDisconnected);
    EXPECT_TRUE(Notices.Notices[0].WParam & efNoAnswer);
}

TEST_F(SimTest, GarbageAnswersNeverHang) {
    Connect();
    // Without this, the failed reads below could drop the connection before the final read is
    // tried.
    Proto->SuspendAutoDisconnect();
    Sim->AnswerRaw(TSimMatch::AnyRequest(), {}, 20);  // random bytes
    for (int i = 0; i < 20; ++i) {
        int serial[20];
        Proto->ReadItem(kUnitSerial, serial);
    }
    EXPECT_EQ(Sim->RequestCount(), 20);
    // One element more than the item holds, with a marker value. The marker shows that the good
    // read writes exactly 20 ints, even after 20 garbage answers.
    int serial[21];
    serial[20] = -7;
    EXPECT_TRUE(Proto->ReadItem(kUnitSerial, serial)) << std::hex << Proto->GetErrorFlags();
    EXPECT_EQ(serial[20], -7);
}

TEST_F(SimTest, PulledCableDropsTheConnectionAndReplugConnectsAgain) {
    Connect();
    Sim->Unplug();
    int value = 0;
    EXPECT_FALSE(Proto->ReadItem(kRunState, &value));
    EXPECT_FALSE(Proto->IsConnected());
    // The pulled cable leads to exactly one posted notice.
    EXPECT_EQ(Notices.Posted().size(), 1u);
    ASSERT_TRUE(Sim->Replug());
    EXPECT_TRUE(Proto->ConnectAnyMode());
    EXPECT_TRUE(Proto->ReadItem(kRunState, &value));
}

TEST_F(SimTest, ScanFindsTheUnitOnCom3) {
    // The first simulator is stopped so the unit moves to index 2, which is COM3.
    Sim.reset();
    StartSim(2);
    TKuvIdentity id;
    EXPECT_TRUE(Proto->ScanPorts(id, 0, 255));
    EXPECT_EQ(Proto->GetComPort(), 2);
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_EQ(id.Family, kFamilyKuv40);
    // Only one notice, a scanning status for port 2 with the first field false; the scan sends no
    // disconnect notice.
    EXPECT_EQ(Notices.Notices, (std::vector<TNotice> {{false, WM_PROTO_STATUS, 2, kStatusScanningPort}}));
    EXPECT_TRUE(Proto->ConnectAnyMode());
}

// Units on COM2 and COM4, a line that echoes but never answers on COM1: the
// scan takes COM2, whether it asks the ports at once or one after the other.
class ScanOrderTest : public SimTest, public ::testing::WithParamInterface<bool> {
protected:
    // The environment variable is process-wide, so it is cleared after each case and later tests
    // use the default scan.
    void TearDown() override { unsetenv(kSequentialScanVariable); }
};

TEST_P(ScanOrderTest, TakesTheLowestNumberedPortThatAnswers) {
    if (GetParam()) setenv(kSequentialScanVariable, "1", 1);
    Sim.reset();
    // The unit under test is on COM2. COM1 holds a line that is silenced below, and COM4 holds a
    // second unit.
    StartSim(1);
    std::vector<std::unique_ptr<TEcuSim>> others;
    for (const int port : {0, 3}) {
        TEcuSimOptions options;
        options.PortDir = Ports.Path();
        options.PortName = TEcuSim::ComName(port);
        others.push_back(std::make_unique<TEcuSim>(options));
        ASSERT_TRUE(others.back()->Start()) << others.back()->LastError();
    }
    others[0]->Silence(TSimMatch::AnyRequest());
    TKuvIdentity id;
    ASSERT_TRUE(Proto->ScanPorts(id, 0, 255));
    EXPECT_EQ(Proto->GetComPort(), 1);
    EXPECT_EQ(id.Family, kFamilyKuv40);
    // Asking the silent line once shows it got no retries during the scan, in either scan order.
    EXPECT_EQ(others[0]->RequestCount(), 1) << "the silent line was asked once, quietly";
    EXPECT_EQ(Notices.Notices.back(), (TNotice{false, WM_PROTO_STATUS, 1, kStatusScanningPort}));
    EXPECT_TRUE(Proto->ConnectAnyMode());
    EXPECT_TRUE(Sim->IsConnected());
    // The scan connected to COM2 only, so the unit on COM4 was left untouched.
    EXPECT_FALSE(others[1]->IsConnected());
}

// Test names follow the parameter: true gives "OneAfterTheOther" and false gives "AtOnce".
INSTANTIATE_TEST_SUITE_P(, ScanOrderTest, ::testing::Bool(),
                         [](const auto& testCase) { return testCase.param ? "OneAfterTheOther" : "AtOnce"; });

TEST_F(SimTest, BootLoaderUnitConnectsOnlyWhenReady) {
    Sim->EnterBootLoader();
    // With this boot status the connect fails, and the object also closes the port behind it.
    Sim->SetBootStatus(0x00);
    EXPECT_FALSE(Proto->ConnectAnyMode());
    EXPECT_FALSE(Proto->IsPortOpen());
    Sim->SetBootStatus(0xAC);
    EXPECT_TRUE(Proto->ConnectAnyMode());
}
