// The firmware download against the ECU simulator's boot loader on a
// pseudo-terminal: the unit ends up holding exactly the image, in both
// source modes; the simulator's boot-loader faults reach the download; a
// cut download leaves a unit that only its boot loader answers for, and a
// second download completes it.
#include "ImageText.h"
#include "PtyFixture.h"
#include "SimulatedUnit.h"
#include "TempDir.h"

using namespace kuv;
using namespace kuv::test;
using kuv::ecusim::TEcuSim;
using kuv::ecusim::TEcuSimOptions;
using kuv::ecusim::TSimMatch;

namespace {

class FirmwareSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEcuSimOptions options;
        options.BootEntryMs = 0;
        options.RestartUnresponsiveMs = 0;
        options.FirmwareAfterDownload = 0x0307;
        Sim = StartUnitOnPort(Ports.Path(), TEcuSim::ComName(0), options);
        ASSERT_TRUE(Sim->IsRunning()) << Sim->LastError();
        Proto = std::make_unique<proto::TProtoKUV>();
        Proto->SetComPort(0);
        Proto->SetReadInterval(kTestReadIntervalMs);
        Proto->SetClock(Clock);  // the boot loader's pauses cost nothing
        Proto->SetNotifyWindow(&Notices);
        Block = ImageBlock(JoinLines(ImageLines(Memory)));
    }
    int Program() { return Proto->ProgramFirmware(Block.data(), true, 2, 0, false); }

    TPortFolder Ports;
    TFakeClock Clock;
    TNoticeRecorder Notices;
    std::unique_ptr<TEcuSim> Sim;
    std::unique_ptr<proto::TProtoKUV> Proto;
    const std::map<uint32_t, uint8_t> Memory = SampleMemory(200);
    std::vector<char> Block;
};

}  // namespace

TEST_F(FirmwareSimTest, UnitHoldsExactlyTheImageAndRunsItsNewApplication) {
    ASSERT_EQ(Program(), 0);
    EXPECT_EQ(Sim->FirmwareImage(), Memory);
    EXPECT_EQ(Sim->EraseCount(), 1);
    EXPECT_EQ(Sim->RecordsReceived(), 14);  // 13 data records of 16 bytes at most, the end record
    EXPECT_TRUE(Sim->HasApplication());
    TKuvIdentity identity;
    ASSERT_TRUE(Proto->ReadIdentity(identity));
    EXPECT_EQ(identity.Program, kProgramApplication);
    EXPECT_EQ(identity.FwMajor, 3);
    EXPECT_EQ(identity.FwMinor, 7);
}

TEST_F(FirmwareSimTest, FileModeProgramsTheSameImage) {
    TTempDir dir;
    dir.Write("image.s19", JoinLines(ImageLines(Memory)));
    const std::string path = dir.File("image.s19");
    ASSERT_EQ(Proto->ProgramFirmware(path.c_str(), false, 2, 0, true), 0);
    EXPECT_EQ(Sim->FirmwareImage(), Memory);
}

TEST_F(FirmwareSimTest, CutDownloadLeavesAUnitThatOnlyItsBootLoaderAnswersForUntilProgrammedAgain) {
    Sim->AnswerNegative(TSimMatch::Record(5), ecusim::kBootNak, -1);  // the fifth record never gets in
    EXPECT_EQ(Program(), -(1000 + 2 + 5));                           // after the two header lines
    EXPECT_TRUE(Sim->IsInBootLoader());
    EXPECT_FALSE(Sim->HasApplication());
    EXPECT_EQ(Sim->RecordsReceived(), 4);
    // Found, but it may not be connected: the connection's C07.
    TKuvIdentity identity;
    ASSERT_TRUE(Proto->ScanAllPorts(identity));
    EXPECT_EQ(identity.Program, kProgramBootLoader);
    EXPECT_FALSE(Proto->ConnectAnyMode());

    Sim->ClearFaults();
    ASSERT_EQ(Program(), 0);
    EXPECT_EQ(Sim->FirmwareImage(), Memory);
    EXPECT_TRUE(Sim->HasApplication());
}

TEST_F(FirmwareSimTest, BootLoaderFaultsReachTheDownload) {
    Sim->AnswerErase(0x02);
    EXPECT_EQ(Program(), 2);
    Sim->AnswerRaw(TSimMatch::Handshake(), {0xA7, 0x00}, 4);
    EXPECT_EQ(Program(), proto::kProgramNoHandshake);
    // Silence once and a 53 53 acknowledgement: the download goes on.
    Sim->Silence(TSimMatch::Record(3), 1);
    Sim->AnswerRaw(TSimMatch::Record(4), {0x53, 0x53});
    EXPECT_EQ(Program(), 0);
    EXPECT_EQ(Sim->FirmwareImage(), Memory);
    // The log holds the boot loader's frames.
    EXPECT_GE(Sim->RequestCount(TSimMatch::Handshake()), 1);
    EXPECT_EQ(Sim->RequestCount(TSimMatch::Record(3)), 2);
}
