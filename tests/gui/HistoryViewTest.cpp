// The history view of the connected unit, driven as a user drives it: the
// snapshots the connection and a file load took, the differences of the
// selected one from the unit, and a restore after the confirmation.
#include "ItemCode.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/Main/FormHistory.h"
#include "KuvPlus/files/CipherContainer.h"
#include "MainWindowFixture.h"
#include "common/FileUtil.h"
#include "common/IniText.h"
#include "common/LocalTime.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace kuv::test {
namespace {


// Each top-level item becomes one row of its column texts, in display order; child items are not
// read.
std::vector<std::vector<std::string>> Rows(const QTreeWidget* list) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < list->columnCount(); ++c) row.push_back(list->topLevelItem(r)->text(c).toStdString());
        rows.push_back(row);
    }
    return rows;
}

class HistoryViewTest : public MainWindowFixture {
protected:
    // Every test starts with one unit on COM1 and the window open but not connected.
    void SetUp() override {
        MainWindowFixture::SetUp();
        ecusim::TEcuSimOptions options;
        options.RestartUnresponsiveMs = 100;
        sim = &AddUnit("COM1", options);
        Open(0);
    }
    // Connects, changes AlarmCycles by hand (5), then loads a file that sets
    // it to 9 and changes nothing else.
    void ConnectAndLoad() {
        // Called directly rather than through the key, and asserted, because every later step
        // needs the link.
        form->ActionConnectEcuExecute();
        ASSERT_TRUE(data->Proto->IsConnected()) << (ui.boxes.empty() ? "" : ui.boxes[0].text);
        // The snapshot taken before the load holds this 5, while the connection snapshot holds the
        // unit's starting 1, as the differences checked later show.
        data->SetAlarmCycles(5);
        TIniText text(data->ConfigurationText());
        // The check on the unit below shows this key is the one loaded into AlarmCycles: "0009"
        // becomes 9.
        text.WriteString("Default", "PAR37R00", "0009");
        ASSERT_TRUE(SaveCipherFile(text.ToText(), files.File("nine.c40")));
        // The file dialog is replaced by a function that returns the saved file, so the button
        // loads it without asking the user.
        form->fileDialog = [this](const TFormMain::TFileDialogRequest&) { return files.File("nine.c40"); };
        QTest::mouseClick(Control<QPushButton>("ButtonLoadConfig"), Qt::LeftButton);
        ASSERT_EQ(sim->Value(ItemCode("AlarmCycles")), 9);
        // No box at all is expected: the load asks no question and reports no error here.
        ASSERT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
        QApplication::processEvents();  // the unit's restart: its notices reach the window
    }
    template <typename T>
    static T* In(const QWidget& view, const char* name) {
        return FormControl<T>(view, name);
    }

    TTempDir files;
    ecusim::TEcuSim* sim = nullptr;
};

TEST_F(HistoryViewTest, ListsTheSnapshotsShowsTheDifferencesAndRestoresAfterTheConfirmation) {
    ConnectAndLoad();
    TFormHistory view(*data, form.get());
    view.show();
    // The view names the unit whose history it shows.
    const std::string unit = data->GetEcuIdText();
    ASSERT_FALSE(unit.empty());
    EXPECT_EQ(view.windowTitle().toStdString(), "Storico della centrale - " + unit);
    EXPECT_EQ(In<QLabel>(view, "LabelUnit")->text().toStdString(), "Centrale: " + unit);
    const auto* snapshots = In<QTreeWidget>(view, "ListSnapshots");
    const auto rows = Rows(snapshots);
    ASSERT_EQ(rows.size(), 2u);
    // The columns read are time, event, firmware and configuration name, in that order.
    EXPECT_EQ(rows[0][1], "Prima del caricamento di un file") << "newest first";
    EXPECT_EQ(rows[1][1], "Connessione");
    EXPECT_EQ(rows[0][2], data->UnitFirmware);
    EXPECT_EQ(rows[0][3], "KuvStandard");
    // The index keeps UTC; the view shows the local time.
    const auto stored = TUnitHistory(data->DataFolder).Snapshots(TUnitHistory::UnitFolderName(data->GetEcuIdText()));
    ASSERT_EQ(stored.size(), 2u);
    // The stored index lists oldest first while the view lists newest first, so stored[1] is the
    // view's first row.
    EXPECT_EQ(rows[0][0], LocalTimeText(stored[1].Time));
    EXPECT_TRUE(stored[1].Time.ends_with("Z")) << stored[1].Time;

    const auto* differences = In<QTreeWidget>(view, "ListDifferences");
    // A difference row holds the item name, an empty column, the unit's current value, then the
    // selected snapshot's value.
    EXPECT_EQ(Rows(differences), (std::vector<std::vector<std::string>>{{"AlarmCycles", "", "9", "5"}}));
    view.SelectSnapshot(1);
    // The connection snapshot held the unit's starting value, 1.
    EXPECT_EQ(Rows(differences), (std::vector<std::vector<std::string>>{{"AlarmCycles", "", "9", "1"}}));
    view.SelectSnapshot(0);

    ui.answers = {TMsgResult::No};
    // Answering No makes the restore return false and write nothing. The question counts the
    // values that would change, here 1.
    EXPECT_FALSE(view.ButtonRestoreClick());
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 9);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Question);
    EXPECT_EQ(ui.boxes[0].text, "Scrivere in centrale questa configurazione?\n1 valori cambieranno.");

    ui.answers = {TMsgResult::Yes};
    // The button goes through the same path with Yes queued. Its question is the second box.
    QTest::mouseClick(In<QPushButton>(view, "ButtonRestore"), Qt::LeftButton);
    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 5);
    EXPECT_EQ(data->GetAlarmCycles(), 5);
    EXPECT_TRUE(data->Proto->IsConnected());
    const auto after = Rows(snapshots);
    // The restore first takes a snapshot of the unit, so there are now three.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0][1], "Prima di un ripristino") << "the unit as it was before the restore";
    // The unit now holds 5, and the newest snapshot holds the 9 it had before the restore.
    EXPECT_EQ(Rows(differences), (std::vector<std::vector<std::string>>{{"AlarmCycles", "", "5", "9"}}));
}

TEST_F(HistoryViewTest, OpensFromTheMainWindowOnlyForAConnectedUnit) {
    auto* button = Control<QToolButton>("ButtonHistory");
    EXPECT_FALSE(button->isEnabled());
    ConnectAndLoad();
    EXPECT_TRUE(button->isEnabled());

    std::vector<size_t> listed;
    // singleShot(0) queues the check so it runs inside the modal loop that the next shortcut or
    // click starts. It records the snapshot count, then rejects the dialog so the loop returns.
    auto closeWhenShown = [&] {
        QTimer::singleShot(0, [&] {
            auto* view = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(view, nullptr);
            listed.push_back(Rows(In<QTreeWidget>(*view, "ListSnapshots")).size());
            view->reject();
        });
    };
    closeWhenShown();
    QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
    closeWhenShown();
    QTest::mouseClick(button, Qt::LeftButton);
    // Both the shortcut and the button open a view over the same two snapshots.
    EXPECT_EQ(listed, (std::vector<size_t>{2, 2}));
    EXPECT_TRUE(data->Proto->IsConnected());
    EXPECT_TRUE(Control("ImageConnected")->isVisible());

    form->ActionDisconnectEcuExecute();
    // The button is enabled only while a unit is connected.
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(HistoryViewTest, TheUnattendedLoadKeepsWhatTheUnitHeldBefore) {
    // The unit starts at 3, so its stored snapshot can be told apart from the file's 7.
    sim->SetValue(ItemCode("AlarmCycles"), 0, 3);
    ASSERT_TRUE(SaveCipherFile("[Default]\r\nPAR37R00=0007\r\nPAR2DR00=0041_0042_0043_0044_0045_0046\r\n",
                               files.File("seven.c40")));
    // Loads as from the command line, with the port name then the file, and without prompts from
    // the window.
    form->CommandLineLoad({"COM1", files.File("seven.c40")});
    // An exit code of 0 means the unattended load succeeded.
    ASSERT_EQ(form->ExitCode(), 0);
    const TUnitHistory history(data->DataFolder);
    ASSERT_EQ(history.Units().size(), 1u);
    const auto snapshots = history.Snapshots(history.Units()[0]);
    // The load found the unit as the connection had stored it: one snapshot.
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].Event, kEventConnect);
    // The stored snapshot still holds 0003, the unit's value before the load, while the unit
    // itself ends at 7.
    EXPECT_EQ(TIniText(history.Text(history.Units()[0], snapshots[0].File)).ReadString("Default", "PAR37R00"), "0003");
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 7);
}

}  // namespace
}  // namespace kuv::test
