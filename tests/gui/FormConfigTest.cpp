// The parameter editor against the ECU simulator on a pseudo-terminal,
// driven with keys as a user drives it: what reaches the unit's memory,
// what the controls show afterwards, saving, resetting, closing, and the
// controls of each sub-model.
#include "EditorFixture.h"
#include "ItemCode.h"
#include "KuvPlus/Controls/KuvComboBox.h"
#include "KuvPlus/Controls/KuvNumEdit.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "WaitFor.h"
#include "common/IniText.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QApplication>
#include <QTreeWidget>

namespace kuv::test {
namespace {

using ecusim::TSimDirection;
using ecusim::TSimMatch;


// Editor tests against the simulator; the helpers read controls by name through the fixture's Ed.
class FormConfigTest : public EditorFixture {
protected:
    std::string Text(const char* edit) const { return Ed<TKuvNumEdit>(edit)->text().toStdString(); }
    // Counts the write requests the simulator logged that match {-1, Write}; the tests read 0 from
    // it after ClearLog as nothing written.
    int Writes(ecusim::TEcuSim& sim) const { return sim.RequestCount({-1, TSimDirection::Write}); }
    bool SaveEnabled() const { return Ed<QPushButton>("ButtonSave")->isEnabled(); }
    // What a check box, list or edit shows, as a number.
    int Shown(const char* name) const {
        // The kinds are tried in order: a check box gives 0 or 1, and a list gives its index,
        // which is -1 when it shows no item. Anything else is read as an edit, and text that is
        // not a number reads as 0.
        QWidget* control = Ed(name);
        if (auto* check = qobject_cast<QCheckBox*>(control)) return check->isChecked() ? 1 : 0;
        if (auto* list = qobject_cast<TKuvComboBox*>(control)) return list->currentIndex();
        return Ed<TKuvNumEdit>(name)->text().toInt();
    }
};

// Typing alone changes nothing; Enter writes the value to the unit at once.
TEST_F(FormConfigTest, TypedValueConfirmedWithEnterLandsInTheUnit) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage("TabSignal");
    // Save starts disabled and turns on with the first written change.
    EXPECT_FALSE(SaveEnabled());
    Focus("EditNumCicliAll");
    Keys("5{Enter}");
    EXPECT_EQ(sim.Value(ItemCode("AlarmCycles")), 5);
    EXPECT_EQ(Text("EditNumCicliAll"), "5");
    EXPECT_TRUE(SaveEnabled());
    // The focus stays in the edit after Enter, so these keys go to it too.
    Keys("300{Enter}");
    EXPECT_EQ(sim.Value(ItemCode("AlarmCycles")), 10) << "the highest number of cycles";
    EXPECT_EQ(Text("EditNumCicliAll"), "10");
    // The too-high value is clamped, with no message box.
    EXPECT_TRUE(ui.boxes.empty()) << Boxes();
}

// Only Enter commits a typed value; leaving with Tab or pressing Esc puts the unit's value back.
TEST_F(FormConfigTest, LeavingOrEscWithoutEnterWritesNothing) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage("TabSignal");
    // Drops the requests made while opening, so only writes from the keys below are counted.
    sim.ClearLog();
    Focus("EditNumCicliAll");
    Keys("7{Tab}");
    // The 7 typed before Tab is gone, and the edit shows the unit's 1 again.
    EXPECT_EQ(Text("EditNumCicliAll"), "1");
    Focus("EditNumCicliAll");
    // Esc both discards the typed 8 and closes the window.
    Keys("8{Esc}");
    EXPECT_EQ(Text("EditNumCicliAll"), "1");
    EXPECT_FALSE(editor->isVisible()) << "Esc closes the window";
    EXPECT_EQ(Writes(sim), 0);
    EXPECT_EQ(sim.Value(ItemCode("AlarmCycles")), 1);
}

// Lists and check boxes write as soon as the key changes them, with no Enter.
TEST_F(FormConfigTest, KeysAloneChangeListsAndCheckBoxes) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage("TabRadar");
    Focus("ComboRadarSens");
    Keys("{Enter}{Down}{Enter}");  // open, "alta", confirm
    // Index 2 in the list is written as 2 into field 1 of the item.
    EXPECT_EQ(sim.Value(ItemCode("RadarSettings"), 1), 2);
    // On a closed list an arrow key selects and writes at once.
    Keys("{Up}");  // closed: at once
    EXPECT_EQ(sim.Value(ItemCode("RadarSettings"), 1), 1);
    Focus("CheckRadarEnable");
    Keys(" ");
    // The space bar toggles the box, and field 0 of the item becomes 2.
    EXPECT_EQ(sim.Value(ItemCode("RadarSettings"), 0), 2) << "the radar off";
    // With the radar off, its dependent controls are disabled, but the days-off list is not.
    EXPECT_FALSE(Ed("ComboRadarSens")->isEnabled());
    EXPECT_FALSE(Ed("CheckRadarEnMask")->isEnabled());
    EXPECT_TRUE(Ed("ComboRadarDaysOff")->isEnabled());
    EXPECT_TRUE(ui.boxes.empty()) << Boxes();
}

// A control whose write the unit answers negatively on every retry.
struct TRefusedCase {
    const char* what;
    const char* page;
    const char* control;
    uint8_t code;
    const char* keys;
    int shown;  // what the unit holds, as the control shows it
};

// Runs once for each kind of control, with the same refusal.
class RefusedWriteTest : public FormConfigTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(RefusedWriteTest, ShowsOneBoxAndTheUnitsValue) {
    const TRefusedCase& c = GetParam();
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage(c.page);
    // Makes the simulator answer every write of the case's item negatively.
    sim.AnswerNegative(TSimMatch::Item(c.code, TSimDirection::Write), 0x01, -1);
    // The unit's values before the key, to prove the refusal changed nothing.
    const std::vector<int> before = sim.Values(c.code);
    Focus(c.control);
    Keys(c.keys);
    // The write is refused on every retry, yet only one box appears.
    ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(ui.boxes[0].text, data->MessSetDataError);
    EXPECT_EQ(sim.Values(c.code), before);
    // The control shows what the unit holds, and the editor says that the
    // unit is no longer connected.
    EXPECT_EQ(Shown(c.control), c.shown);
    // After the refusal the editor treats the unit as disconnected: the offline label shows and
    // Save is off.
    EXPECT_FALSE(data->Proto->IsConnected());
    EXPECT_TRUE(Ed("LabelEcuOffline")->isVisible());
    EXPECT_FALSE(SaveEnabled());
}

// Each row gives the keys that trigger the write and the value the unit already holds: 1 for the
// edit and the list, 0 for the check box.
INSTANTIATE_TEST_SUITE_P(
    , RefusedWriteTest,
    ::testing::Values(TRefusedCase{"Edit", "TabSignal", "EditNumCicliAll", ItemCode("AlarmCycles"), "4{Enter}", 1},
                      TRefusedCase{"List", "TabRadar", "ComboRadarSens", ItemCode("RadarSettings"), "{Down}", 1},
                      TRefusedCase{"CheckBox", "TabSignal", "CheckEnableInsChPorte", ItemCode("SystemOptions"), " ", 0}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

// A list that shows no item (the unit holds a value outside its table):
// Enter opens it with nothing highlighted and the next Enter applies the
// page's rule for no selection, never the first item.
struct TNoSelectionCase {
    const char* what;
    const char* page;
    const char* control;
    // Captureless lambdas below convert to these plain function pointers.
    void (*hold)(ecusim::TEcuSim&);          // the value outside the table
    void (*expect)(const ecusim::TEcuSim&);  // what the unit holds afterwards
    int shown;                               // what the list shows then
};

// Item codes of the two tables that the cases set and read with SetCell and Cell.
constexpr uint8_t kCodeOutputTable = 32, kCodeInputTable = 40;

class NoSelectionTest : public FormConfigTest, public ::testing::WithParamInterface<TNoSelectionCase> {};

// The unit is given a value outside the list's table before the editor reads it.
TEST_P(NoSelectionTest, EnterEnterWritesThePagesRule) {
    const TNoSelectionCase& c = GetParam();
    ecusim::TEcuSim& sim = ConnectUnit();
    c.hold(sim);
    // Reads every group from the unit, so the editor's data holds the out-of-table value.
    ASSERT_TRUE(data->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr));
    OpenEditor();
    ShowPage(c.page);
    // The list shows no item.
    ASSERT_EQ(Shown(c.control), -1);
    // Only writes caused by the two Enters are counted.
    sim.ClearLog();
    Focus(c.control);
    Keys("{Enter}");
    // The first Enter must open the list; otherwise the second Enter would test something else.
    ASSERT_TRUE(Ed<TKuvComboBox>(c.control)->view()->isVisible()) << "the list is open";
    Keys("{Enter}");
    c.expect(sim);
    EXPECT_EQ(Shown(c.control), c.shown);
    EXPECT_TRUE(ui.boxes.empty()) << Boxes();
}

// Each page has its own rule for no selection. Sensitivity 15 becomes 1, and Period keeps 3 with
// nothing written, so it still shows -1. Input cell 250 becomes 600, and the output row's pulse
// count is changed.
INSTANTIATE_TEST_SUITE_P(
    , NoSelectionTest,
    ::testing::Values(
        TNoSelectionCase{"Sensitivity", "TabRadar", "ComboRadarSens",
                         [](ecusim::TEcuSim& sim) { sim.SetValue(ItemCode("RadarSettings"), 1, 15); },
                         [](const ecusim::TEcuSim& sim) { EXPECT_EQ(sim.Value(ItemCode("RadarSettings"), 1), 1) << "media"; },
                         1},
        TNoSelectionCase{"Period", "TabRadar", "ComboRadarDaysOff",
                         [](ecusim::TEcuSim& sim) { sim.SetValue(ItemCode("RadarSettings"), 3, 3); },
                         [](const ecusim::TEcuSim& sim) {
                             EXPECT_EQ(sim.Value(ItemCode("RadarSettings"), 3), 3);
                             EXPECT_EQ(sim.RequestCount({-1, TSimDirection::Write}), 0) << "nothing written";
                         },
                         -1},
        TNoSelectionCase{"InputFilter", "TabInOut", "ComboInstFilterIn0",
                         [](ecusim::TEcuSim& sim) { sim.SetCell(kCodeInputTable, 5, 0, 250); },
                         [](const ecusim::TEcuSim& sim) { EXPECT_EQ(sim.Cell(kCodeInputTable, 5, 0), 600); }, 1},
        TNoSelectionCase{"OutputPulses", "TabInOut", "ComboInstChiudiOut2",
                         [](ecusim::TEcuSim& sim) {
                             // OUT3 "chiusura" with a pulse count of 3
                             const int row[] = {8, 480, 0, 8, 16, 0, 3};
                             // Writes all seven columns of row 2 of the output table.
                             for (int column = 0; column < 7; ++column)
                                 sim.SetCell(kCodeOutputTable, 2, column, row[column]);
                         },
                         [](const ecusim::TEcuSim& sim) {
                             // After the rule, column 5 holds 8 and column 6 holds 2, where it
                             // held 3 before.
                             EXPECT_EQ(sim.Cell(kCodeOutputTable, 2, 5), 8);
                             EXPECT_EQ(sim.Cell(kCodeOutputTable, 2, 6), 2);
                         },
                         1}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

// A refused choice must not stay in the list after the list is reopened and closed.
TEST_F(FormConfigTest, EscAfterARefusedChoiceShowsTheUnitsValue) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage("TabRadar");
    ASSERT_EQ(Shown("ComboRadarSens"), 1);
    // Every write of the item is refused.
    sim.AnswerNegative(TSimMatch::Item(ItemCode("RadarSettings"), TSimDirection::Write), 0x01, -1);
    Focus("ComboRadarSens");
    Keys("{Enter}{Down}{Enter}");  // "alta", refused
    ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(Shown("ComboRadarSens"), 1);
    // Reopening and closing with Esc shows the unit's 1, not the "alta" that was refused.
    Keys("{Enter}{Esc}");
    EXPECT_EQ(Shown("ComboRadarSens"), 1) << "the unit's value, not the refused choice";
    // A move inside the open list, dropped with Esc, leaves the shown value and the unit
    // unchanged.
    Keys("{Enter}{Up}{Esc}");
    EXPECT_EQ(Shown("ComboRadarSens"), 1);
    EXPECT_EQ(sim.Value(ItemCode("RadarSettings"), 1), 1);
}

// The unit silent through every retry of a write: the window keeps taking
// keys and shows that it waits; the error box comes after, once.
TEST_F(FormConfigTest, AKeyPressedDuringASilentWriteIsHandledBeforeTheErrorBox) {
    constexpr int kAnswerTimeoutMs = 300;  // six silent attempts: about two seconds
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage("TabRadar");
    // Shortens the wait for each answer, so the silent retries end quickly.
    data->Proto->SetAnswerTimeout(kAnswerTimeoutMs);
    // The simulator gives no answer to writes of this item.
    sim.Silence(TSimMatch::Item(ItemCode("RadarSettings"), TSimDirection::Write));
    // The user presses Tab as soon as the write is on the line.
    size_t boxesAtKey = 99;
    std::string focusAfterKey;
    QTimer keyTimer;
    // Polls every 10 ms and waits until the first write of the item shows up in the simulator's
    // log.
    keyTimer.setInterval(10);
    QObject::connect(&keyTimer, &QTimer::timeout, [&] {
        if (sim.RequestCount({ItemCode("RadarSettings"), TSimDirection::Write}) == 0) return;
        keyTimer.stop();
        // Records how many boxes were shown when the key was pressed; it must be 0.
        boxesAtKey = ui.boxes.size();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focusAfterKey = QApplication::focusWidget()->objectName().toStdString();
    });
    bool waitCursorAtBox = false;
    // The fixture's box hook runs this; it records whether the wait cursor is set at that moment,
    // then processes events.
    ui.eventLoop = [&] {
        waitCursorAtBox = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        QApplication::processEvents();
    };
    keyTimer.start();
    Focus("ComboRadarSens");
    Keys("{Down}");  // "alta", at once
    // The Tab was taken while the write was still unanswered, before any box.
    EXPECT_EQ(boxesAtKey, 0u) << "the key waited for the box";
    // The Tab moved on from ComboRadarSens, so the key was handled, not dropped.
    EXPECT_EQ(focusAfterKey, "ComboRadarDaysOff");
    ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(ui.boxes[0].text, data->MessSetDataError);
    EXPECT_TRUE(waitCursorAtBox) << "the window showed that it waited";
    // The wait cursor is gone once the box is done.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Shown("ComboRadarSens"), 1) << "what the unit holds";
    EXPECT_EQ(sim.Value(ItemCode("RadarSettings"), 1), 1);
}

// Ctrl+Tab pressed seven times cycles through all seven pages back to the first.
TEST_F(FormConfigTest, ShowingEveryPageWithCtrlTabWritesNothing) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    sim.ClearLog();
    Focus("ComboEcuStatus");
    std::vector<std::string> pages = {CurrentPage()};
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        pages.push_back(CurrentPage());
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"TabGeneral", "TabRadar", "TabSignal", "TabBloccoMotore", "TabInOut",
                                               "TabVari", "TabDiagnosis", "TabGeneral"}));
    // Showing a page sends no request at all, not even reads.
    EXPECT_EQ(sim.RequestCount(), 0);
    EXPECT_FALSE(data->IsModified());
}

TEST_F(FormConfigTest, TabReachesEveryUsableControlInOrder) {
    ConnectUnit();
    OpenEditor();
    ShowPage("TabSignal");
    Focus("EditNumCicliAll");
    std::vector<std::string> reached = {"EditNumCicliAll"};
    // Stops at 20 steps in case Tab never reaches ButtonExit.
    while (reached.size() < 20 && reached.back() != "ButtonExit") {
        Keys("{Tab}");
        reached.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    // The pre-alarm is off (its time is not usable); the unit has no HRN-D
    // antijammer.
    EXPECT_EQ(reached, (std::vector<std::string>{"EditNumCicliAll", "CheckEnablePreAll", "CheckEnableFrecceApCh",
                                                 "CheckCanNoFrApCh", "CheckEnableInsChPorte", "ComboBlinkerType",
                                                 "CheckSirenaBuzzerApCh", "CheckSirenaHrnCBuzzEnable",
                                                 "EditSirenaVolumeBuzzer", "CheckSirenaHrnD", "ButtonExit"}));
}

// Enter only confirms edits; it never presses Save or Exit.
TEST_F(FormConfigTest, EnterPressesNoButton) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage("TabSignal");
    Focus("EditNumCicliAll");
    Keys("3{Enter}");
    ASSERT_TRUE(SaveEnabled());
    // Enter on Save and Exit opens no box, leaves the window open and sends no restart.
    for (const char* control : {"EditNumCicliAll", "CheckEnablePreAll", "ButtonSave", "ButtonExit"}) {
        Focus(control);
        Keys("{Enter}");
    }
    EXPECT_TRUE(ui.boxes.empty()) << Boxes();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 0);
}

TEST_F(FormConfigTest, EscClosesFromAnyControl) {
    ConnectUnit();
    for (const char* control :
         {"ComboEcuStatus", "ButtonResetEcu", "TreeConfig", "ButtonSave", "ButtonExit", "CheckRadarEnable",
          "EditNumCicliAll", "ComboInstTypeIn0"}) {
        SCOPED_TRACE(control);
        OpenEditor();
        // Shows the page that holds the control; controls outside the pages need only TabGeneral.
        ShowPage(Ed(control)->parentWidget()->objectName().startsWith("Tab")
                     ? Ed(control)->parentWidget()->objectName().toUtf8().constData()
                     : "TabGeneral");
        Ed("ButtonSave")->setEnabled(true);  // to take the focus
        Focus(control);
        Keys("{Esc}");
        EXPECT_FALSE(editor->isVisible());
    }
    // Over an open list, Esc only closes the list.
    OpenEditor();
    // With ComboEcuStatus focused, Enter opens its list.
    Focus("ComboEcuStatus");
    Keys("{Enter}{Esc}");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(Ed<TKuvComboBox>("ComboEcuStatus")->view()->isVisible());
}

// Entering the edit shows the help label and a tooltip with the range.
TEST_F(FormConfigTest, EnteringAnEditShowsTheHelpAndItsLimits) {
    ConnectUnit();
    OpenEditor();
    ShowPage("TabSignal");
    EXPECT_FALSE(Ed("LabelHelp")->isVisible());
    Focus("EditSirenaVolumeBuzzer");
    EXPECT_TRUE(Ed("LabelHelp")->isVisible());
    // The tooltip appears after a delay, so the test waits for it.
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, kGenerousMs));
    EXPECT_EQ(QToolTip::text(), "[1 - 50]");
    // Leaving the edit hides both the help label and the tooltip.
    Keys("{Tab}");
    EXPECT_FALSE(Ed("LabelHelp")->isVisible());
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(FormConfigTest, SaveAnsweredYesRestartsTheUnitAndConnectsAgain) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage("TabSignal");
    Focus("EditNumCicliAll");
    Keys("6{Enter}");
    // The answer to the question box that Save shows.
    ui.answers = {TMsgResult::Yes};
    Focus("ButtonSave");
    // The space bar presses the focused Save button.
    Keys(" ");
    ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(ui.boxes[0].text, editor->Message(TFormConfig::MessModifySave));
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Question);
    // A Yes restarts the unit once, and the editor connects again.
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 1);
    EXPECT_TRUE(data->Proto->IsConnected());
    EXPECT_FALSE(data->IsModified());
    EXPECT_FALSE(SaveEnabled());
    EXPECT_FALSE(Ed("LabelEcuOffline")->isVisible());
    // The unit keeps the 6 through the restart.
    EXPECT_EQ(sim.Value(ItemCode("AlarmCycles")), 6);
}

TEST_F(FormConfigTest, SaveAnsweredNoDoesNothing) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage("TabSignal");
    Focus("EditNumCicliAll");
    Keys("6{Enter}");
    ui.answers = {TMsgResult::No};
    // Called directly, since the keys are not under test here.
    editor->ButtonSaveClick();
    EXPECT_EQ(ui.boxes.size(), 1u) << Boxes();
    // A No sends nothing: Save stays enabled and the data stays modified.
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 0);
    EXPECT_TRUE(SaveEnabled());
    EXPECT_TRUE(data->IsModified());
}

// Offline, a typed value changes only the editor's data.
TEST_F(FormConfigTest, SaveWithoutAConnectionSaysThatNothingWasStored) {
    OpenOffline();
    OpenEditor();
    EXPECT_TRUE(Ed("LabelEcuOffline")->isVisible());
    ShowPage("TabSignal");
    Focus("EditNumCicliAll");
    Keys("6{Enter}");
    EXPECT_EQ(data->GetAlarmCycles(), 6) << "memory only";
    ASSERT_TRUE(SaveEnabled());
    editor->ButtonSaveClick();
    ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
    // Save gives a warning instead of a question and leaves Save enabled.
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(ui.boxes[0].text, editor->Message(TFormConfig::MessNothingStored));
    EXPECT_TRUE(SaveEnabled());
}

// Sub-model 5 with the simulator's default options.
TEST_F(FormConfigTest, ResetWritesTheFactoryValuesToTheUnit) {
    ecusim::TEcuSimOptions options;
    ecusim::TEcuSim& sim = ConnectUnit(5, options);
    OpenEditor();
    ShowPage("TabSignal");
    Focus("EditNumCicliAll");
    Keys("9{Enter}");
    ShowPage("TabGeneral");
    Focus("ComboEcuStatus");
    // The Up key on the closed list writes at once, so bit 0 of the unit's field is cleared.
    Keys("{Up}");  // "fuori servizio"
    ASSERT_EQ(sim.Value(ItemCode("SystemOptions"), 0) & 1, 0);
    // Yes answers the reset question.
    ui.answers = {TMsgResult::Yes};
    Focus("ButtonResetEcu");
    Keys(" ");
    ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(ui.boxes[0].text, editor->Message(TFormConfig::MessResetConfig));
    // The reset writes back the values the unit had before the changes above: 1 cycle and 3999 in
    // the options field.
    EXPECT_EQ(sim.Value(ItemCode("AlarmCycles")), 1);
    EXPECT_EQ(sim.Value(ItemCode("SystemOptions"), 0), 3999);
    EXPECT_EQ(Ed<TKuvComboBox>("ComboEcuStatus")->currentIndex(), 1) << "in service again";
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 1) << "the unit keeps them";
    EXPECT_TRUE(data->Proto->IsConnected());
    EXPECT_FALSE(SaveEnabled());
    // The progress bar is hidden and the window is enabled again once the reset is over.
    EXPECT_FALSE(Ed("ProgressBar")->isVisible());
    EXPECT_TRUE(editor->isEnabled() && Ed("PageControl")->isEnabled());
    // What the unit held before the reset stays in its history.
    const TUnitHistory history(data->DataFolder);
    ASSERT_EQ(history.Units().size(), 1u);
    const auto snapshots = history.Snapshots(history.Units()[0]);
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots.back().Event, kEventDefaults);
    // The snapshot keeps the pre-reset values, read here from its "Default" section.
    EXPECT_EQ(TIniText(history.Text(history.Units()[0], snapshots.back().File)).ReadString("Default", "PAR37R00"),
              "0009");
}

// Offline, the question is asked, and Yes loads the factory values into the data with no further
// box.
TEST_F(FormConfigTest, ResetWithoutAConnectionLoadsTheFactoryValuesSilently) {
    OpenOffline();
    OpenEditor();
    ShowPage("TabSignal");
    Focus("EditNumCicliAll");
    Keys("9{Enter}");
    ASSERT_TRUE(SaveEnabled());
    ShowPage("TabGeneral");
    ui.answers = {TMsgResult::Yes};
    editor->ButtonResetEcuClick();
    // Only the question box.
    EXPECT_EQ(ui.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(data->GetAlarmCycles(), 1);
    EXPECT_FALSE(SaveEnabled());
    ui.answers = {TMsgResult::No};
    editor->ButtonResetEcuClick();
    // A No also asks, which adds a second box.
    EXPECT_EQ(ui.boxes.size(), 2u);
}

// For each sub-model: whether the engine-block page and the reset button show, and which controls
// are visible or hidden.
struct TSubModelCase {
    int subModel;
    bool engineBlockPage;
    bool resetButton;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
};

class EditorSubModelTest : public FormConfigTest, public ::testing::WithParamInterface<TSubModelCase> {};

TEST_P(EditorSubModelTest, ShowsThePagesAndControlsOfTheUnit) {
    const TSubModelCase& c = GetParam();
    ConnectUnit(c.subModel);
    OpenEditor();
    // The page is hidden as a tab, not removed.
    EXPECT_EQ(Pages()->isTabVisible(Pages()->indexOf(Ed("TabBloccoMotore"))), c.engineBlockPage);
    EXPECT_EQ(Ed("ButtonResetEcu")->isVisible(), c.resetButton);
    for (const char* page : {"TabSignal", "TabInOut", "TabVari", "TabDiagnosis", "TabBloccoMotore"}) {
        ShowPage(page);
        for (const char* name : c.shown) {
            // Only controls on the page now shown are checked, since a control on a hidden page is
            // never visible.
            if (Ed(name)->parentWidget()->objectName() == page) {
                EXPECT_TRUE(Ed(name)->isVisible()) << name;
            }
        }
        for (const char* name : c.hidden) {
            if (Ed(name)->parentWidget()->objectName() == page) {
                EXPECT_FALSE(Ed(name)->isVisible()) << name;
            }
        }
    }
}

// Sub-models 3, 4 and 6, from fewest controls to most.
INSTANTIATE_TEST_SUITE_P(
    , EditorSubModelTest,
    ::testing::Values(
        TSubModelCase{3,
                      false,
                      true,
                      {"ComboInstTypeIn0", "ComboInstTypeOut2", "CheckEnableZumFunction", "EditEventCnt4"},
                      {"CheckSirenaHrnD", "ComboInstTypeIn1", "StaticTextIn1", "ShapeOut0", "ComboInstTypeOut1",
                       "LabelEventCnt5", "EditEventCnt5", "CheckEnableAccel"}},
        TSubModelCase{4,
                      true,
                      true,
                      {"CheckSirenaHrnD", "ComboInstTypeIn1", "StaticTextIn1", "ShapeOut0", "LabelEventCnt5",
                       "EditEventCnt5", "CheckEnableZumFunction"},
                      {"CheckSirenaHrnDCheckConn", "EditDelayFindTrx5NL", "LabelDelayFindTrx5NL",
                       "CheckEnableInvReleBmNL", "CheckEnableAccel", "CheckEnableTRX5"}},
        TSubModelCase{6,
                      true,
                      false,
                      {"CheckSirenaHrnD", "CheckSirenaHrnDCheckConn", "EditDelayFindTrx5NL", "LabelDelayFindTrx5NL",
                       "LabDelayFindTrx5NL", "CheckEnableInvReleBmNL", "CheckEnableAccel",
                       "CheckDisableExclAccelRadar", "CheckEnableTRX5"},
                      {"CheckEnableZumFunction"}}),
    [](const auto& testCase) { return "SubModel" + std::to_string(testCase.param.subModel); });

// Sub-model 6, which has the transponder delay.
TEST_F(FormConfigTest, TransponderDelayReachesTheUnit) {
    ecusim::TEcuSim& sim = ConnectUnit(6);
    OpenEditor();
    ShowPage("TabBloccoMotore");
    Focus("EditDelayFindTrx5NL");
    Keys("45{Enter}");
    // 45 is written to field 1 of the transponder item.
    EXPECT_EQ(sim.Value(ItemCode("TransponderSettings"), 1), 45);
    EXPECT_EQ(Text("EditDelayFindTrx5NL"), "45");
}

TEST_F(FormConfigTest, OutputFunctionBringsItsOptionsIntoView) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ShowPage("TabInOut");
    EXPECT_TRUE(Ed("ComboInstAllarmeOut2")->isVisible());
    EXPECT_FALSE(Ed("EditInstTempoOut2")->isVisible());
    Focus("ComboInstTypeOut2");
    Keys("{Down}");  // "stato"
    // Choosing "stato" writes 1 to column 0 and 28 to column 4 of row 2.
    EXPECT_EQ(sim.Cell(ItemCode("OutputTable"), 2, 0), 1);
    EXPECT_EQ(sim.Cell(ItemCode("OutputTable"), 2, 4), 28);
    // The function's options change: the alarm list hides, and the state list and the excluded box
    // show.
    EXPECT_FALSE(Ed("ComboInstAllarmeOut2")->isVisible());
    EXPECT_TRUE(Ed("ComboInstStatoOut2")->isVisible());
    EXPECT_TRUE(Ed("CheckInstExcludedOut2")->isVisible());
    Focus("ComboInstStatoOut2");
    Keys("{Down}");  // "temporiz."
    EXPECT_TRUE(Ed("EditInstTempoOut2")->isVisible());
    // The time edit appears showing 10.
    EXPECT_EQ(Text("EditInstTempoOut2"), QString("10").toStdString());
    Focus("EditInstTempoOut2");
    Keys("2.5{Enter}");
    // 2.5 is written as 25 in column 3.
    EXPECT_EQ(sim.Cell(ItemCode("OutputTable"), 2, 3), 25);
}

}  // namespace
}  // namespace kuv::test
