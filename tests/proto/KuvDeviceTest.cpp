// The serial device over real pseudo-terminals: opening, port names, the
// read and write time-out rules, purging, modem lines; and the device's own
// rules for a read's first byte, on an in-memory line.
#include "PtyFixture.h"

#include "ProtoKuv/SerialPortNames.h"
#include "WaitFor.h"

#include <chrono>
#include <fstream>

using namespace kuv;
using namespace kuv::test;

namespace {

int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The device alone: the peer neither echoes nor answers; tests send bytes.
class DeviceTest : public TPtyFixture {
protected:
    void SetUp() override {
        TPtyFixture::SetUp();
        Peer->SetEcho(false);
        Peer->SetFraming(false);
        ASSERT_TRUE(Proto->OpenPort());
    }
};

}  // namespace

TEST_F(DeviceTest, OpensAPseudoTerminalWithoutModemLines) {
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_EQ(Proto->GetErrorFlags(), 0);
    // A pseudo-terminal has no DTR, RTS or CTS: the lines report "not
    // available" and opening did not fail for it.
    EXPECT_FALSE(Proto->SetDtr(true));
    EXPECT_FALSE(Proto->SetRts(true));
    EXPECT_FALSE(Proto->GetCts());
    EXPECT_EQ(Proto->GetInputCount(), 0);
}

TEST_F(DeviceTest, MissingPortFailsToOpenWithPortFailed) {
    Proto->ClosePort();
    EXPECT_EQ(Proto->SetComPort(1), 1);  // no COM2 in the folder
    EXPECT_FALSE(Proto->OpenPort());
    EXPECT_EQ(Proto->GetErrorFlags(), efPortFailed);
    EXPECT_FALSE(Proto->IsPortOpen());
    // Closed ports report failure for every line and count.
    EXPECT_FALSE(Proto->SetDtr(false));
    EXPECT_FALSE(Proto->GetCts());
    EXPECT_EQ(Proto->GetInputCount(), -1);
}

struct TOpenFailureCase {
    const char* Name;
    int Port;  // COM1 is open already; COM2 is missing; COM3 is a plain file
    proto::TPortFailure Kind;
    const char* Text;  // what the installer reads after the device name
};

class OpenFailureTest : public DeviceTest, public ::testing::WithParamInterface<TOpenFailureCase> {};

// The system's reason stays beside the error flags.
TEST_P(OpenFailureTest, KeepsTheReasonBesideTheFlags) {
    const TOpenFailureCase& c = GetParam();
    std::ofstream(Ports.Link(2)) << "not a terminal";
    proto::TProtoKUV other;
    other.SetComPort(c.Port);
    EXPECT_FALSE(other.OpenPort());
    EXPECT_EQ(other.GetErrorFlags(), efPortFailed);
    EXPECT_EQ(other.PortError().Kind, c.Kind);
    EXPECT_EQ(proto::PortErrorText(other.PortError()), Ports.Link(c.Port) + ": " + c.Text);
    EXPECT_EQ(Proto->PortError().Kind, proto::TPortFailure::None) << "the open port has none";
}

INSTANTIATE_TEST_SUITE_P(
    Proto, OpenFailureTest,
    ::testing::Values(
        TOpenFailureCase {"Missing", 1, proto::TPortFailure::NoSuchPort, "no such port (No such file or directory)"},
        TOpenFailureCase {"HeldByAnotherProgram", 0, proto::TPortFailure::Busy,
                          "in use by another program (Device or resource busy)"},
        TOpenFailureCase {"NotATerminal", 2, proto::TPortFailure::Other, "cannot be used (not a serial device)"}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(DeviceTest, PortIndexNamesTheComEntryOfThePortFolder) {
    EXPECT_EQ(proto::SerialDeviceName(0), Ports.Path() + "/COM1");
    EXPECT_EQ(proto::SerialDeviceName(9), Ports.Path() + "/COM10");
    EXPECT_EQ(proto::SerialDeviceName(255), Ports.Path() + "/COM256");
}

TEST_F(DeviceTest, PortIndexChangesOnlyWhileClosed) {
    EXPECT_EQ(Proto->SetComPort(3), 0);  // open: unchanged
    Proto->ClosePort();
    Proto->ClosePort();  // twice is harmless
    EXPECT_EQ(Proto->SetComPort(3), 3);
    EXPECT_EQ(Proto->SetComPort(256), 3);
    EXPECT_EQ(Proto->SetComPort(-1), 3);
    EXPECT_EQ(Proto->SetComPort(255), 255);
}

TEST_F(DeviceTest, OpeningAnOpenPortReopensAndClearsTheErrorWord) {
    uint8_t buf[2];
    EXPECT_FALSE(Proto->ReadBytes(buf, 2, 0));
    EXPECT_EQ(Proto->GetErrorFlags(), efShortTransfer);
    EXPECT_TRUE(Proto->OpenPort());
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_EQ(Proto->GetErrorFlags(), 0);
}

TEST_F(DeviceTest, ShortReadKeepsTheBytesReadFollowedByZeros) {
    Peer->SendLater({1, 2, 3, 4}, 0);
    uint8_t buf[5] = {9, 9, 9, 9, 9};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Proto->ReadBytes(buf, 5, 0));
    // The read ends when the interval t passes after the fourth byte.
    EXPECT_GE(MsSince(start), kTestReadIntervalMs - 5);
    EXPECT_EQ(Proto->GetErrorFlags(), efShortTransfer);
    EXPECT_EQ(TBytes(buf, buf + 5), (TBytes {1, 2, 3, 4, 0}));
}

TEST_F(DeviceTest, WriteAfterShortTransferDoesNotReachThePort) {
    uint8_t buf[1];
    EXPECT_FALSE(Proto->ReadBytes(buf, 1, 0));
    const uint8_t out[] = {0xAA};
    EXPECT_FALSE(Proto->WriteBytes(out, 1));
    EXPECT_FALSE(Proto->ReadBytes(buf, 1, 0));  // reads are skipped too
    // Reopening clears the word; a marker written then is the first byte
    // the far end sees.
    ASSERT_TRUE(Proto->OpenPort());
    const uint8_t marker[] = {0x5A};
    ASSERT_TRUE(Proto->WriteBytes(marker, 1));
    ASSERT_TRUE(WaitFor([&] { return !Peer->Received().empty(); }));
    EXPECT_EQ(Peer->Received(), TBytes {0x5A});
}

TEST_F(DeviceTest, SilentLineGivesUpAfterTheTotalTimeOut) {
    uint8_t buf[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Proto->ReadBytes(buf, 4, 0));
    // The first byte waits t/2 + 2t.
    EXPECT_GE(MsSince(start), kTestReadIntervalMs / 2 + 2 * kTestReadIntervalMs - 5);
    EXPECT_EQ(Proto->GetErrorFlags(), efShortTransfer);
}

TEST_F(DeviceTest, FirstByteWithinItsTimeOutIsRead) {
    Peer->SendLater({7, 8, 9}, 20);
    uint8_t buf[3];
    EXPECT_TRUE(Proto->ReadBytes(buf, 3, 200));
    EXPECT_EQ(TBytes(buf, buf + 3), (TBytes {7, 8, 9}));
    EXPECT_EQ(Proto->GetErrorFlags(), 0);
}

TEST_F(DeviceTest, WritePurgesStaleInputFirst) {
    Peer->SendLater({0x55, 0x55}, 0);
    ASSERT_TRUE(WaitFor([&] { return Proto->GetInputCount() == 2; }));
    const uint8_t out[] = {1, 2, 3};
    EXPECT_TRUE(Proto->WriteBytes(out, 3));
    EXPECT_EQ(Proto->GetInputCount(), 0);
    Peer->SendLater({0x42}, 0);
    uint8_t buf[1];
    EXPECT_TRUE(Proto->ReadBytes(buf, 1, 0));
    EXPECT_EQ(buf[0], 0x42);
    ASSERT_TRUE(WaitFor([&] { return Peer->Received().size() >= 3; }));
    EXPECT_EQ(Peer->Received(), (TBytes {1, 2, 3}));
}

TEST_F(DeviceTest, BaudRateChangesWhileOpen) {
    EXPECT_EQ(Proto->SetBaudRate(115200), 115200);
    EXPECT_TRUE(Proto->IsPortOpen());
    EXPECT_EQ(Proto->GetBaudRate(), 115200);
    EXPECT_EQ(Proto->SetBaudRate(1199), -1);
    EXPECT_EQ(Proto->GetBaudRate(), 115200);
}

TEST_F(DeviceTest, ReadIntervalAppliesToTheOpenPort) {
    // t = 400: the first byte may wait 200 + 800 ms, where t = 50 gave up
    // after 125 ms.
    EXPECT_TRUE(Proto->SetReadInterval(400));
    Peer->SendLater({0x42}, 300);
    uint8_t buf[1];
    EXPECT_TRUE(Proto->ReadBytes(buf, 1, 0));
    EXPECT_EQ(buf[0], 0x42);
}

// --- the device's rules, on an in-memory line --------------------------------------

class DeviceRuleTest : public TProtoFixture {
protected:
    void SetUp() override {
        TProtoFixture::SetUp();
        Peer->SetEcho(false);
        Peer->SetFraming(false);
        ASSERT_TRUE(Proto->OpenPort());
    }
};

TEST_F(DeviceRuleTest, FirstByteAfterItsTimeOutFailsTheRead) {
    // The first byte may wait t/2 + 30 = 80 ms; all three arrive at 150 ms,
    // well within what the remaining bytes alone could wait.
    Peer->SendLater({7, 8, 9}, 150);
    uint8_t buf[3];
    EXPECT_FALSE(Proto->ReadBytes(buf, 3, 30));
    EXPECT_EQ(Peer->NowMs(), 80);
    EXPECT_EQ(Proto->GetErrorFlags(), efShortTransfer);
    // The late bytes did not count for the remaining bytes either.
    EXPECT_EQ(buf[1], 0);
}
