// Firmware reprogramming in the main window, driven as a user would against
// the ECU simulator's boot loader: the button and the C07 path, the boxes
// between attempts, what the unit holds afterwards, and the refusals that
// must leave the unit in its application. The protocol object and the data
// module wait on a fake clock, so the boot loader's pauses cost nothing.
#include "FakeClock.h"
#include "MainWindowFixture.h"
#include "IoData/UnitHistory.h"
#include "ProtoKuv/KuvProtocol.h"
#include "common/IniText.h"
#include "common/FileUtil.h"
#include "files/FirmwareImage.h"
#include "tools/ecusim/EcuSim.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace kuv::test {
namespace {

using ecusim::TEcuSim;
using ecusim::TEcuSimOptions;
using ecusim::TSimDirection;
using ecusim::TSimMatch;

constexpr uint8_t kCodeOutputTimeUnit = 33;
constexpr uint8_t kCodeRetainedA = 25;
constexpr uint8_t kCodeRetainedB = 26;

class FormMainFirmwareTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        for (size_t i = 0; i < 700; ++i) memory[uint32_t(0x4000 + i)] = uint8_t(i * 5 + 9);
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
        sim.SetValue(kCodeOutputTimeUnit, 0, 50);  // the installer's setting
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
        EXPECT_TRUE(SaveFirmwareImage(BuildFirmwareText(memory, 0, d, "TEST"), path));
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

    TFakeClock clock;
    proto::TProtoKUV proto;
    TProgramMemory memory;
    std::string image, chosen;
    std::vector<TFormMain::TFileDialogRequest> requests;
};

TEST_F(FormMainFirmwareTest, ConnectedUnitIsReprogrammedAndGetsItsConfigurationAndRetainedBlocksBack) {
    TEcuSim& sim = Unit();
    sim.SetValues(kCodeRetainedA, std::vector<int>(12, 0x42));
    const std::vector<int> retainedB = sim.Values(kCodeRetainedB);
    OpenWithDialog();
    PressCtrl(Qt::Key_C);
    ASSERT_TRUE(Connected());
    const std::string firmwareBefore = data->UnitFirmware;
    data->SetAlarmCycles(4);
    ClickFirmware();
    EXPECT_EQ(BoxTexts(), std::vector<std::string> {Ended()});
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_EQ(sim.Value(kCodeOutputTimeUnit), 50);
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
    EXPECT_EQ(sim.Values(kCodeRetainedA), std::vector<int>(12, 0x42));
    EXPECT_EQ(sim.Values(kCodeRetainedB), retainedB);
    EXPECT_TRUE(Connected());
    EXPECT_EQ(LabelText("PanelFirmware"), " FW: 3.7");
    EXPECT_FALSE(Control("PanelProgress")->isVisible());
    EXPECT_TRUE(Control<QTimer>("Timer")->isActive());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "KUV Plus Software - v. 1.1.7 - RIPROGRAMMAZIONE ");
    EXPECT_EQ(requests[0].folder, program.Path() + "/Firmware");
    EXPECT_EQ(requests[0].defaultSuffix, "m40");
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

TEST_F(FormMainFirmwareTest, UnitInItsBootLoaderIsProgrammedWithoutSubModelTestAndKeepsItsRetainedBlocks) {
    TEcuSimOptions options;
    options.StartInBootLoader = true;
    TEcuSim& sim = Unit(options);
    sim.SetValues(kCodeRetainedA, std::vector<int>(12, 0x42));
    OpenWithDialog();
    chosen = Image(0);
    ClickFirmware();
    EXPECT_EQ(BoxTexts(), std::vector<std::string> {Ended()});
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_EQ(BootRequests(sim), 0);
    EXPECT_TRUE(Connected());
    // Nothing was read from this unit: its retained blocks are not
    // overwritten with what the program holds.
    EXPECT_NE(sim.Values(kCodeRetainedA), std::vector<int>(12, 0x42));  // factory memory of the new application
    EXPECT_EQ(sim.RequestCount(TSimMatch::Item(kCodeRetainedA, TSimDirection::Write)), 0);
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
    PressCtrl(Qt::Key_C);
    const std::string c07 = form->Message(TFormMain::MessErrorBootEcu) + "\n(ERR.CODE: C07)";
    EXPECT_EQ(BoxTexts(), (std::vector<std::string> {c07, Ended()}));
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(sim.FirmwareImage(), memory);
    EXPECT_TRUE(Connected());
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
