// Firmware reprogramming in the main window, driven as a user would against
// the ECU simulator's boot loader: the button and the C07 path, the boxes
// between attempts, what the unit holds afterwards (never a configuration
// no one chose), and the refusals that must leave the unit in its
// application. The protocol object and the data
// module wait on a fake clock, so the boot loader's pauses cost nothing.
#include "FakeClock.h"
#include "ItemCode.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/files/FirmwareImage.h"
#include "MainWindowFixture.h"
#include "ProtoKuv/KuvProtocol.h"
#include "common/FileUtil.h"
#include "common/IniText.h"
#include "tools/ecusim/EcuSim.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace kuv::test {
namespace {

using ecusim::TEcuSim;
using ecusim::TEcuSimOptions;
using ecusim::TSimDirection;
using ecusim::TSimMatch;


class FormMainFirmwareTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        for (size_t i = 0; i < 700; ++i) memory[uint32_t(0x4000 + i)] = uint8_t(i * 5 + 9);
        for (const auto& [address, byte] : memory) firmware.Store(address, byte);
        proto.SetClock(clock);
        setup.protocolObject = &proto;
        setup.clock = &clock;
        image = Image(1 << 5);
    }
    TEcuSim& Unit(TEcuSimOptions options = {}) {
        options.BootEntryMs = 0;
        options.RestartUnresponsiveMs = 0;
        options.FirmwareAfterDownload = 0x0307;
        options.FactoryMemoryAfterDownload = true;
        TEcuSim& sim = AddUnit("COM1", options);
        sim.SetValue(ItemCode("OutputTimeUnit"), 0, 50);  // the installer's setting
        return sim;
    }
    // An image for the sub-models of `subModels`, in the program's firmware folder.
    std::string Image(int subModels, const std::string& name = "Test.m40") {
        TFirmwareDescriptor d;
        d.Family = 0x30;
        d.Model = 0x60;
        d.SubModels = subModels;
        d.Version = 0x0101;
        const std::string path = program.Path() + "/Firmware/" + name;
        std::filesystem::create_directories(program.Path() + "/Firmware");
        EXPECT_TRUE(SaveFirmwareImage(BuildFirmwareText(firmware, 0, d, "TEST"), path));
        return path;
    }
    void OpenWithDialog() {
        Open();
        form->fileDialog = [this](const TFormMain::TFileDialogRequest& r) {
            requests.push_back(r);
            return chosen;
        };
        chosen = image;
    }
    void PressCtrl(Qt::Key key) { QTest::keyClick(form.get(), key, Qt::ControlModifier); }
    void ClickFirmware() { QTest::mouseClick(Control<QPushButton>("ButtonFirmware"), Qt::LeftButton); }
    bool Connected() { return data->Proto->IsConnected(); }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : ui.boxes) out.push_back(b.text);
        return out;
    }
    std::string Firmware(const std::string& code) const {
        return form->Message(TFormMain::MessErrorFirmware) + "\n(ERR.CODE: " + code + ")";
    }
    std::string Ended() const { return form->Message(TFormMain::MessProgEnded); }
    std::string GaveUp() const {
        return form->Message(TFormMain::MessErrorProg) + "\n\n" + form->Message(TFormMain::MessProgRetry);
    }
    int BootRequests(const TEcuSim& sim) const {
        return sim.RequestCount(TSimMatch::Item(ecusim::kCodeRunState, TSimDirection::Write));
    }

    std::string NoConfig() const { return form->Message(TFormMain::MessProgNoConfig); }
    // Writes of the unit's configuration items (the retained blocks aside).
    int ParameterWrites(const TEcuSim& sim) const {
        int writes = 0;
        for (int code = 27; code <= 61; ++code) writes += sim.RequestCount(TSimMatch::Item(uint8_t(code), TSimDirection::Write));
        return writes;
    }
    // A unit read once (its snapshot in the history, named "GARAGE") and
    // then left in its boot loader; the window not connected.
    TEcuSim& UnitInBootLoaderWithSnapshot() {
        TEcuSim& sim = Unit();
        sim.SetValue(ItemCode("AlarmCycles"), 0, 9);
        sim.SetValues(ItemCode("RetainedBlockA"), std::vector<int>(12, 0x42));
        std::vector<int> name(20, 0);
        for (size_t i = 0; i < 6; ++i) name[i] = "GARAGE"[i];
        sim.SetValues(ItemCode("ConfigName"), name);
        OpenWithDialog();
        PressCtrl(Qt::Key_C);
        EXPECT_TRUE(Connected());
        PressCtrl(Qt::Key_D);
        sim.EnterBootLoader();
        ui.boxes.clear();
        sim.ClearLog();
        return sim;
    }
    // The question naming the unit's newest snapshot.
    bool AsksForSnapshot(const TShownBox& box) const {
        return box.kind == TMsgKind::Question && box.text.find("\"GARAGE\"") != std::string::npos &&
               box.text.find(form->Message(TFormMain::MessProgHistory).substr(0, 20)) == 0;
    }

    TFakeClock clock;
    proto::TProtoKUV proto;
    std::map<uint32_t, uint8_t> memory;  // what the image puts into the unit
    TProgramMemory firmware;  // the same, as the image is built from it
    std::string image, chosen;
    std::vector<TFormMain::TFileDialogRequest> requests;
};

TEST_F(FormMainFirmwareTest, ConnectedUnitIsReprogrammedAndGetsItsConfigurationAndRetainedBlocksBack) {
    TEcuSim& sim = Unit();
    sim.SetValues(ItemCode("RetainedBlockA"), std::vector<int>(12, 0x42));
    const std::vector<int> retainedB = sim.Values(ItemCode("RetainedBlockB"));
    OpenWithDialog();
    PressCtrl(Qt::Key_C);
    ASSERT_TRUE(Connected());
    const std::string firmwareBefore = data->UnitFirmware;
    data->SetAlarmCycles(4);
    ClickFirmware();
    EXPECT_EQ(BoxTexts(), std::vector<std::string> {Ended()});
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_EQ(sim.Value(ItemCode("OutputTimeUnit")), 50);
    // What the unit held before stays in its history, under the firmware it
    // had then.
    const TUnitHistory history(data->DataFolder);
    ASSERT_EQ(history.Units().size(), 1u);
    const auto snapshots = history.Snapshots(history.Units()[0]);
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots.back().Event, kEventFirmware);
    EXPECT_EQ(snapshots.back().Firmware, firmwareBefore);
    EXPECT_EQ(TIniText(history.Text(history.Units()[0], snapshots.back().File)).ReadString("Default", "PAR37R00"),
              "0004");
    EXPECT_EQ(data->UnitFirmware, "3.7");
    EXPECT_EQ(sim.Values(ItemCode("RetainedBlockA")), std::vector<int>(12, 0x42));
    EXPECT_EQ(sim.Values(ItemCode("RetainedBlockB")), retainedB);
    EXPECT_TRUE(Connected());
    EXPECT_EQ(LabelText("PanelFirmware"), " FW: 3.7");
    EXPECT_FALSE(Control("PanelProgress")->isVisible());
    EXPECT_TRUE(Control<QTimer>("Timer")->isActive());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "KUV Plus Software - v. 1.1.7 - RIPROGRAMMAZIONE ");
    EXPECT_EQ(requests[0].folder, program.Path() + "/Firmware");
    EXPECT_EQ(requests[0].defaultSuffix, "m40");
}

// While the unit is programmed no button shows beside the progress panel.
TEST_F(FormMainFirmwareTest, ProgressPanelCoversEveryButtonWhileProgramming) {
    Unit();
    OpenWithDialog();
    PressCtrl(Qt::Key_C);
    bool checked = false;
    std::vector<std::string> uncovered;
    QObject::connect(Control<QProgressBar>("ProgressBar"), &QProgressBar::valueChanged, [&](int) {
        if (checked || LabelText("LabelProgress") != form->Message(TFormMain::MessProgramming)) return;
        checked = true;
        const QRect panel = Control("PanelProgress")->geometry();
        for (QPushButton* button : Control("PanelCenter")->findChildren<QPushButton*>())
            if (!panel.contains(QRect(button->mapTo(form.get(), QPoint(0, 0)), button->size())))
                uncovered.push_back(button->objectName().toStdString());
    });
    ClickFirmware();
    ASSERT_TRUE(checked);
    EXPECT_EQ(uncovered, std::vector<std::string> {});
    EXPECT_EQ(BoxTexts(), std::vector<std::string> {Ended()});
}

TEST_F(FormMainFirmwareTest, CancellingTheDialogChangesNothing) {
    TEcuSim& sim = Unit();
    OpenWithDialog();
    PressCtrl(Qt::Key_C);
    sim.ClearLog();
    chosen.clear();
    ClickFirmware();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(Control<QTimer>("Timer")->isActive());
    EXPECT_EQ(sim.RequestCount(), 0);
}

// Images refused before anything is sent: the unit stays in its
// application, connected, and is never asked to enter its boot loader.
TEST_F(FormMainFirmwareTest, RefusedImagesLeaveTheUnitInItsApplication) {
    TEcuSim& sim = Unit();
    std::string cut;
    {
        std::string bytes;
        ReadWholeFile(image, bytes);
        cut = program.Path() + "/Firmware/Cut.m40";
        program.Write("Firmware/Cut.m40", bytes.substr(0, bytes.size() - 30));
    }
    const struct {
        std::string file, code;
    } cases[] = {{Image(1 << 7, "Seven.m40"), "P09/3"}, {cut, "P08"}, {program.Path() + "/none.m40", "P08"}};
    OpenWithDialog();
    PressCtrl(Qt::Key_C);
    for (const auto& c : cases) {
        ui.boxes.clear();
        chosen = c.file;
        ClickFirmware();
        EXPECT_EQ(BoxTexts(), std::vector<std::string> {Firmware(c.code)}) << c.file;
        EXPECT_EQ(BootRequests(sim), 0);
        EXPECT_FALSE(sim.IsInBootLoader());
        EXPECT_TRUE(Connected());
    }
}

TEST_F(FormMainFirmwareTest, UnitInItsBootLoaderIsProgrammedWithoutSubModelTestAndGetsNothingNoOneChose) {
    TEcuSimOptions options;
    options.StartInBootLoader = true;
    TEcuSim& sim = Unit(options);
    sim.SetValues(ItemCode("RetainedBlockA"), std::vector<int>(12, 0x42));
    OpenWithDialog();
    chosen = Image(0);
    ClickFirmware();
    // Never read, no snapshot: nothing is written back, and the box says so.
    EXPECT_EQ(BoxTexts(), std::vector<std::string> {NoConfig()});
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_EQ(BootRequests(sim), 0);
    EXPECT_EQ(sim.RequestCount({-1, TSimDirection::Write}), 0);
    EXPECT_NE(sim.Values(ItemCode("RetainedBlockA")), std::vector<int>(12, 0x42));  // factory memory of the new application
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(Control("PanelProgress")->isVisible());
}

// A unit read before and left in its boot loader: the window offers the
// unit's newest snapshot, naming it; yes writes it back, no writes no
// configuration and says so.
TEST_F(FormMainFirmwareTest, UnitInItsBootLoaderGetsItsNewestSnapshotBackWhenTheUserSaysYes) {
    TEcuSim& sim = UnitInBootLoaderWithSnapshot();
    ui.answers = {TMsgResult::Yes};
    ClickFirmware();
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_TRUE(AsksForSnapshot(ui.boxes[0])) << ui.boxes[0].text;
    EXPECT_EQ(ui.boxes[1].text, Ended());
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_EQ(sim.Value(ItemCode("AlarmCycles")), 9);
    EXPECT_EQ(sim.Value(ItemCode("OutputTimeUnit")), 50);
    EXPECT_EQ(sim.Values(ItemCode("RetainedBlockA")), std::vector<int>(12, 0x42));  // read by the connection before
    EXPECT_TRUE(Connected());
    EXPECT_EQ(data->GetConfigName(), "GARAGE");
}

TEST_F(FormMainFirmwareTest, UnitInItsBootLoaderGetsNoConfigurationWhenTheUserSaysNo) {
    TEcuSim& sim = UnitInBootLoaderWithSnapshot();
    ui.answers = {TMsgResult::No};
    ClickFirmware();
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_TRUE(AsksForSnapshot(ui.boxes[0])) << ui.boxes[0].text;
    EXPECT_EQ(ui.boxes[1].text, NoConfig());
    EXPECT_EQ(ui.boxes[1].kind, TMsgKind::Warning);
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_EQ(ParameterWrites(sim), 0);
    EXPECT_NE(sim.Value(ItemCode("AlarmCycles")), 9);  // what the new firmware left
    // The retained blocks are the unit's own, read by the connection before.
    EXPECT_EQ(sim.Values(ItemCode("RetainedBlockA")), std::vector<int>(12, 0x42));
    EXPECT_FALSE(Connected());
    EXPECT_EQ(LabelText("PanelFirmware"), " FW: 0.0");
}

// A unit whose configuration does not read: the window asks before it
// erases anything; no stops there, yes programs it and writes nothing back.
TEST_F(FormMainFirmwareTest, UnitWhoseConfigurationDoesNotReadIsProgrammedOnlyAfterAsking) {
    TEcuSim& sim = Unit();
    sim.AnswerNegative(TSimMatch::Item(37, TSimDirection::Read), 0x01, -1);  // RadarSettings
    OpenWithDialog();
    const std::string unread = form->Message(TFormMain::MessProgUnread);
    ui.answers = {TMsgResult::No, TMsgResult::No};  // the load's retry, then the question
    ClickFirmware();
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_NE(ui.boxes[0].text.find("(ERR.CODE: D37)"), std::string::npos) << ui.boxes[0].text;
    EXPECT_EQ(ui.boxes[1].text, unread);
    EXPECT_EQ(ui.boxes[1].kind, TMsgKind::Question);
    EXPECT_EQ(sim.EraseCount(), 0);
    EXPECT_EQ(BootRequests(sim), 0);
    EXPECT_FALSE(Connected());

    ui.boxes.clear();
    ui.answers = {TMsgResult::No, TMsgResult::Yes};
    ClickFirmware();
    EXPECT_EQ(BoxTexts().back(), NoConfig());
    EXPECT_EQ(sim.EraseCount(), 1);
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_EQ(ParameterWrites(sim), 0);
}

TEST_F(FormMainFirmwareTest, TwoFailedDownloadsThenOneThatCompletes) {
    TEcuSim& sim = Unit();
    sim.AnswerNegative(TSimMatch::Record(1), ecusim::kBootNak, 10);  // two attempts of five tries
    OpenWithDialog();
    PressCtrl(Qt::Key_C);
    ClickFirmware();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string> {Firmware("P1003"), Firmware("P1003"), Ended()}));
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_TRUE(Connected());
}

TEST_F(FormMainFirmwareTest, ThreeFailuresLeaveTheUnitInItsBootLoaderAndCtrlCProgramsItThroughC07) {
    TEcuSim& sim = Unit();
    sim.SetValues(ItemCode("RetainedBlockA"), std::vector<int>(12, 0x42));
    sim.AnswerNegative(TSimMatch::Record(1), ecusim::kBootNak, -1);
    OpenWithDialog();
    PressCtrl(Qt::Key_C);
    ClickFirmware();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string> {Firmware("P1003"), Firmware("P1003"), GaveUp()}));
    EXPECT_FALSE(Connected());
    EXPECT_EQ(LabelText("PanelFirmware"), " FW: 0.0");
    EXPECT_TRUE(sim.IsInBootLoader());

    sim.ClearFaults();
    ui.boxes.clear();
    ui.answers = {TMsgResult::Yes};
    PressCtrl(Qt::Key_C);
    const std::string c07 = form->Message(TFormMain::MessErrorBootEcu) + "\n(ERR.CODE: C07)";
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[0].text, c07);
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(ui.boxes[1].kind, TMsgKind::Question);  // the snapshot of the first connection
    EXPECT_EQ(ui.boxes[2].text, Ended());
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(sim.FirmwareImage(), memory);
    // Read by the first attempt, kept through the failed connection.
    EXPECT_EQ(sim.Values(ItemCode("RetainedBlockA")), std::vector<int>(12, 0x42));
    EXPECT_TRUE(Connected());
}

// The box after three failed downloads invites a second press: it writes
// back the retained blocks the first attempt read (the unit now answers
// only from its boot loader) and offers the configuration the history kept.
TEST_F(FormMainFirmwareTest, SecondPressAfterFailedDownloadsWritesTheRetainedBlocksOfTheFirstBack) {
    TEcuSim& sim = Unit();
    sim.SetValues(ItemCode("RetainedBlockA"), std::vector<int>(12, 0x42));
    sim.SetValue(ItemCode("AlarmCycles"), 0, 9);
    const std::vector<int> retainedB = sim.Values(ItemCode("RetainedBlockB"));
    sim.AnswerNegative(TSimMatch::Record(1), ecusim::kBootNak, -1);
    OpenWithDialog();
    PressCtrl(Qt::Key_C);
    ClickFirmware();
    ASSERT_TRUE(sim.IsInBootLoader());

    sim.ClearFaults();
    ui.boxes.clear();
    ui.answers = {TMsgResult::Yes};
    ClickFirmware();
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Question);
    EXPECT_EQ(ui.boxes[1].text, Ended());
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_EQ(sim.Values(ItemCode("RetainedBlockA")), std::vector<int>(12, 0x42));
    EXPECT_EQ(sim.Values(ItemCode("RetainedBlockB")), retainedB);
    EXPECT_EQ(sim.Value(ItemCode("AlarmCycles")), 9);
    EXPECT_TRUE(Connected());
}

// Another unit's connection forgets the retained blocks kept: they are
// never written into a unit they were not read from.
TEST_F(FormMainFirmwareTest, RetainedBlocksKeptAreForgottenWhenAnotherUnitConnects) {
    TEcuSim& sim = Unit();
    const std::vector<uint8_t> serial = sim.UnitSerial();
    OpenWithDialog();
    PressCtrl(Qt::Key_C);  // this unit's blocks kept
    PressCtrl(Qt::Key_D);
    sim.SetUnitSerial(std::vector<uint8_t>(20, 'Z'));
    PressCtrl(Qt::Key_C);  // another unit
    ASSERT_TRUE(Connected());
    PressCtrl(Qt::Key_D);
    sim.SetUnitSerial(serial);
    sim.EnterBootLoader();
    sim.ClearLog();
    ui.answers = {TMsgResult::No};
    ClickFirmware();
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_EQ(sim.RequestCount({-1, TSimDirection::Write}), 0);
}

TEST_F(FormMainFirmwareTest, UnitUnpluggedMidDownloadAndReplugguedDuringTheBoxIsProgrammedByTheNextAttempt) {
    TEcuSim& sim = Unit();
    OpenWithDialog();
    PressCtrl(Qt::Key_C);
    bool unplugged = false, replugged = false;
    QObject::connect(Control<QProgressBar>("ProgressBar"), &QProgressBar::valueChanged, [&](int value) {
        if (!unplugged && value >= 30 && LabelText("LabelProgress") == form->Message(TFormMain::MessProgramming)) {
            unplugged = true;
            sim.Unplug();
        }
    });
    ui.eventLoop = [&] {
        QApplication::processEvents();
        if (unplugged && !replugged && !ui.boxes.empty()) replugged = sim.Replug();
    };
    ClickFirmware();
    ASSERT_TRUE(replugged);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text.rfind(form->Message(TFormMain::MessErrorFirmware) + "\n(ERR.CODE: P10", 0), 0u)
        << ui.boxes[0].text;
    EXPECT_EQ(ui.boxes[1].text, Ended());
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_TRUE(Connected());
}

TEST_F(FormMainFirmwareTest, UnattendedRunGivingC07OpensNoDialog) {
    TEcuSimOptions options;
    options.StartInBootLoader = true;
    options.BootStatus = ecusim::kBootStatusNoApplication;
    TEcuSim& sim = Unit(options);
    OpenWithDialog();
    form->CommandLineLoad({"COM1", program.Path() + "/any.c40"});
    EXPECT_EQ(form->ExitCode(), 1);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(sim.EraseCount(), 0);
}

TEST_F(FormMainFirmwareTest, C07OfTheActionsOwnConnectionStartsNoSecondAction) {
    TEcuSim& sim = Unit();
    sim.Refuse(TSimMatch::Command(ecusim::kCmdConnect));
    OpenWithDialog();
    ClickFirmware();
    EXPECT_EQ(requests.size(), 1u);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes[0].text, form->Message(TFormMain::MessErrorBootEcu) + "\n(ERR.CODE: C07)");
    EXPECT_FALSE(Connected());
}

}  // namespace
}  // namespace kuv::test
