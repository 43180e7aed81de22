// The main window's configuration files: saving and loading "*.c40" files,
// with and without a unit, driven through the window's buttons with the
// file dialog answered by the test.
#include "FakeUi.h"
#include "IoData/StreamDati.h"
#include "Main/FormMain.h"
#include "TempDir.h"
#include "TestSetup.h"
#include "common/FileUtil.h"
#include "files/CipherContainer.h"
#include "tools/ecusim/EcuSim.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kuv::test {
namespace {

using ecusim::TEcuSim;

int argc = 1;
char arg0[] = "gui-test";
char* argv[] = {arg0, nullptr};

constexpr uint8_t kCodeAlarmCycles = 55;

// A hand-written text too short to pack, kept in the plain form of the
// container (the text and a NUL, enciphered).
void SavePlainContainer(const std::string& text, const std::string& path) {
    std::vector<uint8_t> buffer(kKeyHeaderBytes + text.size() + 1 + 16, 0);
    std::copy(text.begin(), text.end(), buffer.begin() + kKeyHeaderBytes);
    int length = int(kKeyHeaderBytes + text.size() + 1);
    ASSERT_TRUE(CipherBuffer(buffer.data(), length, false, int(buffer.size())));
    ASSERT_TRUE(WriteWholeFileAtomic(path, std::string(buffer.begin(), buffer.begin() + length)));
}

class ConfigFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!qApp) new QApplication(argc, argv);
    }

    void SetUp() override {
        setenv("KUV_PORT_DIR", ports.Path().c_str(), 1);
        ui.eventLoop = [] { QApplication::processEvents(); };
        TStreamDatiSetup setup = TestSetup(program, documents);
        setup.libraryPath = std::string(KUV_BIN_DIR) + "/libProtoKuv.so";
        data = std::make_unique<TStreamDati>(ui, setup);
        ASSERT_TRUE(data->Bound());
        form = std::make_unique<TFormMain>(*data);
        form->SetPortRange(0, 0);
        form->fileDialog = [this](const TFormMain::TFileDialogRequest& r) {
            requests.push_back(r);
            return answer;
        };
        form->show();
        ui.boxes.clear();
    }
    void TearDown() override {
        form.reset();
        data.reset();
        sim.reset();
        unsetenv("KUV_PORT_DIR");
    }

    // Every item's values, as the configuration text shows them.
    std::string Snapshot() {
        TIniText text;
        data->TransferItems(ToText, kGroupsAll, nullptr, &text);
        return text.ToText();
    }

    void StartUnit() {
        ecusim::TEcuSimOptions options;
        options.PortDir = ports.Path();
        options.PortName = "COM1";
        options.RestartUnresponsiveMs = 100;
        sim = std::make_unique<TEcuSim>(options);
        ASSERT_TRUE(sim->Start()) << sim->LastError();
    }

    TTempDir ports, program, documents, files;
    TFakeUi ui;
    std::unique_ptr<TEcuSim> sim;
    std::unique_ptr<TStreamDati> data;
    std::unique_ptr<TFormMain> form;
    std::vector<TFormMain::TFileDialogRequest> requests;
    std::string answer;
};

TEST_F(ConfigFilesTest, SaveAndLoadRestoreEveryValueWithoutUnit) {
    data->SetAlarmCycles(9);
    data->SetConfigName("Garage");
    answer = files.File("Auto.c40");
    QTest::mouseClick(form->saveConfigButton(), Qt::LeftButton);
    ASSERT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].fileName, "Garage");
    EXPECT_EQ(requests[0].folder, data->DataFolder);
    EXPECT_EQ(requests[0].filter, "Configurazione KUV40.xxx (*.c40)");
    EXPECT_EQ(requests[0].title, "KUV Plus Software - v. 1.1.7 - SALVA ");
    EXPECT_EQ(data->GetConfigName(), "Auto");
    EXPECT_NE(form->configPanel()->text().toStdString().find("CF: Auto"), std::string::npos);
    const std::string saved = Snapshot();

    data->TransferItems(FromText, kGroupsAll, nullptr, nullptr);
    ASSERT_NE(Snapshot(), saved);
    QTest::mouseClick(form->loadConfigButton(), Qt::LeftButton);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(Snapshot(), saved);
    EXPECT_EQ(data->GetAlarmCycles(), 9);
    EXPECT_FALSE(form->progressPanel()->isVisible());
}

TEST_F(ConfigFilesTest, TextWithOneEntrySetsThatItemAndDefaultsTheRest) {
    const std::string defaults = Snapshot();
    data->SetConfigName("Changed");
    SavePlainContainer("[Default]\r\nPAR37R00=0005\r\n", files.File("hand.c40"));
    answer = files.File("hand.c40");
    QTest::mouseClick(form->loadConfigButton(), Qt::LeftButton);
    EXPECT_EQ(data->GetAlarmCycles(), 5);
    data->SetAlarmCycles(1);  // the factory value
    EXPECT_EQ(Snapshot(), defaults);
}

TEST_F(ConfigFilesTest, UnreadableFileShowsTheLoadErrorAndChangesNothing) {
    data->SetAlarmCycles(4);
    files.Write("bad.c40", std::string(400, '\x55'));
    answer = files.File("bad.c40");
    QTest::mouseClick(form->loadConfigButton(), Qt::LeftButton);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, form->Message(TFormMain::MessErrorLoadConfig));
    EXPECT_EQ(data->GetAlarmCycles(), 4);
    EXPECT_FALSE(form->progressPanel()->isVisible());
}

TEST_F(ConfigFilesTest, CancelledDialogDoesNothing) {
    answer.clear();
    QTest::mouseClick(form->saveConfigButton(), Qt::LeftButton);
    QTest::mouseClick(form->loadConfigButton(), Qt::LeftButton);
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(data->GetConfigName(), "KuvStandard");
}

TEST_F(ConfigFilesTest, LoadingWhileConnectedWritesTheUnit) {
    StartUnit();
    form->ActionConnectEcuExecute();
    ASSERT_TRUE(data->Proto->IsConnected()) << (ui.boxes.empty() ? "" : ui.boxes[0].text);
    SavePlainContainer("[Default]\r\nPAR37R00=0006\r\n", files.File("six.c40"));
    answer = files.File("six.c40");
    QTest::mouseClick(form->loadConfigButton(), Qt::LeftButton);
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
    EXPECT_EQ(sim->Value(kCodeAlarmCycles), 6);
    EXPECT_EQ(sim->RequestCount(ecusim::TSimMatch::Command(ecusim::kCmdRestart)), 1)
        << "the unit is told to keep the configuration";
    EXPECT_TRUE(data->Proto->IsConnected());
    EXPECT_EQ(data->Proto->GetAnswerTimeout(), kProgramAnswerTimeoutMs);
}

TEST_F(ConfigFilesTest, LoadingReachesAUnitSlowToAnswerAfterItsRestart) {
    StartUnit();
    form->ActionConnectEcuExecute();
    ASSERT_TRUE(data->Proto->IsConnected());
    // Every connection is answered 300 ms late: only the patient attempts at
    // the end of the unit's restart get through.
    sim->AnswerLate(ecusim::TSimMatch::Command(ecusim::kCmdConnect), 300, -1);
    SavePlainContainer("[Default]\r\nPAR37R00=0006\r\n", files.File("six.c40"));
    answer = files.File("six.c40");
    QTest::mouseClick(form->loadConfigButton(), Qt::LeftButton);
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
    EXPECT_EQ(sim->Value(kCodeAlarmCycles), 6);
    EXPECT_TRUE(data->Proto->IsConnected());
    EXPECT_EQ(data->Proto->GetAnswerTimeout(), kProgramAnswerTimeoutMs);
}

TEST_F(ConfigFilesTest, FailedWriteAfterLoadingDisconnectsWithItsMessage) {
    StartUnit();
    form->ActionConnectEcuExecute();
    ASSERT_TRUE(data->Proto->IsConnected());
    data->Proto->SetBusyDelay(0);
    sim->AnswerNegative(ecusim::TSimMatch::Item(kCodeAlarmCycles, ecusim::TSimDirection::Write), 0x01, -1);
    SavePlainContainer("[Default]\r\nPAR37R00=0006\r\n", files.File("six.c40"));
    answer = files.File("six.c40");
    ui.answers = {TMsgResult::No};
    QTest::mouseClick(form->loadConfigButton(), Qt::LeftButton);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().text, form->Message(TFormMain::MessErrorDownloadConfig));
    EXPECT_FALSE(data->Proto->IsConnected());
    EXPECT_EQ(data->GetAlarmCycles(), 6) << "the items keep the loaded values";
}

}  // namespace
}  // namespace kuv::test
