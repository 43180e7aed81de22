// The main window's configuration files: saving and loading "*.c40" files,
// with and without a unit, driven through the window's buttons with the
// file dialog answered by the test.
#include "ItemCode.h"
#include "KuvPlus/files/CipherContainer.h"
#include "MainWindowFixture.h"
#include "common/FileUtil.h"
#include "tools/ecusim/EcuSim.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kuv::test {
namespace {

using ecusim::TEcuSim;


// A hand-written text too short to pack, kept in the plain form of the
// container (the text and a NUL, enciphered).
void SavePlainContainer(const std::string& text, const std::string& path) {
    // The buffer holds room for the key header, the text, a zero byte, and 16 spare bytes as
    // capacity for CipherBuffer. It is zero-filled, so the header and the NUL start as zeros. A
    // 28-byte text gives length kKeyHeaderBytes + 29 and capacity 16 more.
    std::vector<uint8_t> buffer(kKeyHeaderBytes + text.size() + 1 + 16, 0);
    std::copy(text.begin(), text.end(), buffer.begin() + kKeyHeaderBytes);
    int length = int(kKeyHeaderBytes + text.size() + 1);
    // CipherBuffer works in place and may change `length`, so only the first `length` bytes are
    // written out. A failing ASSERT returns from this void helper before anything is written.
    ASSERT_TRUE(CipherBuffer(buffer.data(), length, false, int(buffer.size())));
    ASSERT_TRUE(WriteWholeFileAtomic(path, std::string(buffer.begin(), buffer.begin() + length)));
}

class ConfigFilesTest : public MainWindowFixture {
protected:
    // The window is opened, then its file dialog is replaced: each request is recorded in
    // `requests`, and the dialog answers with `answer`. CancelledDialogDoesNothing shows that an
    // empty answer acts as a cancel.
    void SetUp() override {
        MainWindowFixture::SetUp();
        Open(0);
        form->fileDialog = [this](const TFormMain::TFileDialogRequest& r) {
            requests.push_back(r);
            return answer;
        };
    }

    // Every item's values, as the configuration text shows them.
    std::string Snapshot() {
        // Every group is rendered to INI text, so two snapshots compare as plain strings.
        TIniText text;
        data->TransferItems(ToText, kGroupsAll, nullptr, &text);
        return text.ToText();
    }

    void StartUnit() {
        ecusim::TEcuSimOptions options;
        options.RestartUnresponsiveMs = 100;
        sim = &AddUnit("COM1", options);
    }
    void Click(const char* button) { QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton); }

    TTempDir files;
    TEcuSim* sim = nullptr;
    std::vector<TFormMain::TFileDialogRequest> requests;
    std::string answer;
};

TEST_F(ConfigFilesTest, SaveAndLoadRestoreEveryValueWithoutUnit) {
    data->SetAlarmCycles(9);
    data->SetConfigName("Garage");
    answer = files.File("Auto.c40");
    Click("ButtonSaveConfig");
    // The message reads boxes[0] only when the assertion fails, which is exactly when a box
    // exists. The same holds for the later checks of this form.
    ASSERT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].fileName, "Garage");
    EXPECT_EQ(requests[0].folder, data->DataFolder);
    EXPECT_EQ(requests[0].filter, "Configurazione KUV40.xxx (*.c40)");
    EXPECT_EQ(requests[0].title, "KUV Plus Software - v. 1.1.7 - SALVA ");
    // The configuration name is taken from the chosen file: "Auto.c40" gives "Auto", not the name
    // proposed in the dialog.
    EXPECT_EQ(data->GetConfigName(), "Auto");
    EXPECT_NE(LabelText("PanelConfig").find("CF: Auto"), std::string::npos);
    const std::string saved = Snapshot();

    // Reading FromText with no text moves the items away from the saved values, as the ASSERT_NE
    // below proves, so the load has something to restore.
    data->TransferItems(FromText, kGroupsAll, nullptr, nullptr);
    ASSERT_NE(Snapshot(), saved);
    Click("ButtonLoadConfig");
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(Snapshot(), saved);
    EXPECT_EQ(data->GetAlarmCycles(), 9);
    EXPECT_FALSE(Control("PanelProgress")->isVisible());
}

TEST_F(ConfigFilesTest, TextWithOneEntrySetsThatItemAndDefaultsTheRest) {
    const std::string defaults = Snapshot();
    data->SetConfigName("Changed");
    // PAR37R00=0005 sets AlarmCycles to 5. Once that is put back to 1, the snapshot must equal the
    // defaults, so every item missing from the file took its default.
    SavePlainContainer("[Default]\r\nPAR37R00=0005\r\n", files.File("hand.c40"));
    answer = files.File("hand.c40");
    Click("ButtonLoadConfig");
    EXPECT_EQ(data->GetAlarmCycles(), 5);
    data->SetAlarmCycles(1);  // the factory value
    EXPECT_EQ(Snapshot(), defaults);
}

TEST_F(ConfigFilesTest, UnreadableFileShowsTheLoadErrorAndChangesNothing) {
    data->SetAlarmCycles(4);
    // 400 bytes of one repeated value do not form a container, so loading must fail with the
    // load-error box and leave the value 4 in place.
    files.Write("bad.c40", std::string(400, '\x55'));
    answer = files.File("bad.c40");
    Click("ButtonLoadConfig");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, form->Message(TFormMain::MessErrorLoadConfig));
    EXPECT_EQ(data->GetAlarmCycles(), 4);
    EXPECT_FALSE(Control("PanelProgress")->isVisible());
}

TEST_F(ConfigFilesTest, AContainerWithoutConfigurationIsRefusedAndNothingReachesTheUnit) {
    StartUnit();
    sim->SetValue(ItemCode("AlarmCycles"), 0, 4);
    form->ActionConnectEcuExecute();
    ASSERT_TRUE(data->Proto->IsConnected()) << (ui.boxes.empty() ? "" : ui.boxes[0].text);
    // The three texts are: a file with another section only, an empty [Default] section, and a
    // line that is not INI at all. Each one must be refused on its own.
    for (const std::string& text : std::vector<std::string>{"[Settings]\r\nComPort=3\r\n", "[Default]\r\n", "garage-pc\n"}) {
        SavePlainContainer(text, files.File("other.c40"));
        answer = files.File("other.c40");
        ui.boxes.clear();
        Click("ButtonLoadConfig");
        ASSERT_EQ(ui.boxes.size(), 1u) << text;
        EXPECT_EQ(ui.boxes[0].text, form->Message(TFormMain::MessErrorLoadConfig)) << text;
        EXPECT_FALSE(Control("PanelProgress")->isVisible());
    }
    EXPECT_EQ(data->GetAlarmCycles(), 4) << "the items keep the unit's values";
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 4);
    // Both counts are taken after all three attempts, so any write or restart during any attempt
    // would show here.
    EXPECT_EQ(sim->RequestCount(ecusim::TSimMatch{-1, ecusim::TSimDirection::Write}), 0) << "nothing written";
    EXPECT_EQ(sim->RequestCount(ecusim::TSimMatch::Command(ecusim::kCmdRestart)), 0);
    EXPECT_TRUE(data->Proto->IsConnected());
}

TEST_F(ConfigFilesTest, CancelledDialogDoesNothing) {
    answer.clear();
    Click("ButtonSaveConfig");
    Click("ButtonLoadConfig");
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
    Click("ButtonLoadConfig");
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
    // The value from the file reaches the simulated unit, and exactly one restart command follows.
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 6);
    EXPECT_EQ(sim->RequestCount(ecusim::TSimMatch::Command(ecusim::kCmdRestart)), 1)
        << "the unit is told to keep the configuration";
    EXPECT_TRUE(data->Proto->IsConnected());
    // After loading, the answer timeout is back at kProgramAnswerTimeoutMs.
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
    Click("ButtonLoadConfig");
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 6);
    EXPECT_TRUE(data->Proto->IsConnected());
    EXPECT_EQ(data->Proto->GetAnswerTimeout(), kProgramAnswerTimeoutMs);
}

TEST_F(ConfigFilesTest, FailedWriteAfterLoadingDisconnectsWithItsMessage) {
    StartUnit();
    form->ActionConnectEcuExecute();
    ASSERT_TRUE(data->Proto->IsConnected());
    data->Proto->SetBusyDelay(0);
    // Every write of AlarmCycles is answered negatively, so the write that follows the load fails.
    sim->AnswerNegative(ecusim::TSimMatch::Item(ItemCode("AlarmCycles"), ecusim::TSimDirection::Write), 0x01, -1);
    SavePlainContainer("[Default]\r\nPAR37R00=0006\r\n", files.File("six.c40"));
    answer = files.File("six.c40");
    // A queued answer for the question box the failure raises; the disconnect checked below
    // follows this answer.
    ui.answers = {TMsgResult::No};
    Click("ButtonLoadConfig");
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().text, form->Message(TFormMain::MessErrorDownloadConfig));
    EXPECT_FALSE(data->Proto->IsConnected());
    // The failed write does not undo the load: the items keep the file's value even though the
    // unit never took it.
    EXPECT_EQ(data->GetAlarmCycles(), 6) << "the items keep the loaded values";
}

}  // namespace
}  // namespace kuv::test
