// The main window driven as a user would, against the ECU simulator on a
// pseudo-terminal: connecting with Ctrl+C, the checks of the connection
// sequence, the watch, and the language buttons.
#include "FakeClock.h"
#include "ItemCode.h"
#include "KuvPlus/Config/FormConfig.h"
#include "KuvPlus/files/LanguageTable.h"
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
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kuv::test {
namespace {

using ecusim::TEcuSim;
using ecusim::TEcuSimOptions;
using ecusim::TSimMatch;

// The lines of `text` that differ from those of `reference`, joined.
std::string DifferentLines(const std::string& text, const std::string& reference) {
    // Both streams are read in step, one line from each per turn, so each line is compared only
    // with the line at the same position in the other text.
    std::istringstream a(text), b(reference);
    std::string lineA, lineB, out;
    for (;;) {
        const bool moreA = bool(std::getline(a, lineA)), moreB = bool(std::getline(b, lineB));
        // The loop ends only when both texts are used up, so an empty result means every line
        // matched. For example, "a\nb" against "a\nc" gives "b (not c)\n".
        if (!moreA && !moreB) return out;
        // The shorter text's missing lines count as empty. For example, "a" against "a\nb" gives "
        // (not b)\n".
        if (!moreA) lineA.clear();
        if (!moreB) lineB.clear();
        if (lineA != lineB) out += lineA + " (not " + lineB + ")\n";
    }
}

// Adds small readers of the window and protocol state to MainWindowFixture, for use by the tests
// below.
class FormMainTest : public MainWindowFixture {
protected:
    // The key goes to the main window itself with Ctrl held, as a typed shortcut. In these tests
    // Ctrl+C connects and Ctrl+D disconnects.
    void PressCtrl(Qt::Key key) { QTest::keyClick(form.get(), key, Qt::ControlModifier); }
    // Asks the protocol object rather than the window, so the checks see the real link state and
    // not just what the view shows.
    bool Connected() { return data->Proto->IsConnected(); }
    // What the window shows is the disconnected state, with the port closed.
    void ExpectDisconnectedView() {
        EXPECT_FALSE(Connected());
        EXPECT_FALSE(data->Proto->IsPortOpen());
        EXPECT_EQ(LabelText("PanelFirmware"), " FW: 0.0");
        EXPECT_TRUE(Control("ImageNotConnected")->isVisible());
        EXPECT_FALSE(Control("ImageConnected")->isVisible());
        // The timer runs only while a unit is connected, as the first test shows. A stopped timer
        // therefore shows that the watch was shut down as well.
        EXPECT_FALSE(Control<QTimer>("Timer")->isActive());
    }
    // Returns an empty string instead of failing when there is no i-th box, so it can be streamed
    // safely after an assertion that expects none.
    std::string BoxText(size_t i = 0) { return i < ui.boxes.size() ? ui.boxes[i].text : ""; }
    // Index i picks one of the language buttons by name; the tests use 0 to 3.
    QToolButton* LanguageButton(int i) { return Control<QToolButton>(kLanguageButtonNames[i]); }
    std::string ExitText() { return Control<QPushButton>("ButtonExit")->text().toStdString(); }
};

TEST_F(FormMainTest, UnitConnectsWithCtrlCAndShowsItsFirmwareAndConfiguration) {
    // The unit reports firmware 2.5, so the panel changing from " FW: 0.0" to " FW: 2.5" proves
    // the version was read from the unit.
    TEcuSimOptions options;
    options.Identity.FwMajor = 2;
    options.Identity.FwMinor = 5;
    AddUnit("COM1", options);
    Open();
    EXPECT_EQ(LabelText("PanelFirmware"), " FW: 0.0");
    PressCtrl(Qt::Key_C);
    // A plain connection raises no box of any kind; if one appears, the streamed text names it.
    EXPECT_TRUE(ui.boxes.empty()) << BoxText();
    ASSERT_TRUE(Connected());
    EXPECT_EQ(LabelText("PanelFirmware"), " FW: 2.5");
    // The expected line is built from the data's own id text and configuration name, so this
    // checks the panel's layout, not the values.
    EXPECT_EQ(LabelText("PanelConfig"),
              " ID: " + data->GetEcuIdText() + " - CF: " + data->GetConfigName());
    EXPECT_TRUE(Control("ImageConnected")->isVisible());
    EXPECT_FALSE(Control("ImageNotConnected")->isVisible());
    // The progress panel must be hidden again once the connection sequence has finished.
    EXPECT_FALSE(Control("PanelProgress")->isVisible());
    EXPECT_TRUE(Control<QTimer>("Timer")->isActive());
}

TEST_F(FormMainTest, NewerInterfaceWarnsOnceAndConnects) {
    // The unit reports interface version 258. The sequence shows exactly one warning box and still
    // connects.
    AddUnit("COM1").SetInterfaceVersion(258);
    Open();
    PressCtrl(Qt::Key_C);
    // Exactly one box is expected; a second warning would mean the interface check ran twice.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(BoxText(), form->Message(TFormMain::MessErrorWarning));
    EXPECT_TRUE(Connected());
}

TEST_F(FormMainTest, UnitAskingForInitialisationIsRestartedBeforeLoading) {
    TEcuSim& sim = AddUnit("COM1");
    // Bit 0 of the unit's initialisation request is set. After the restart, the last check expects
    // that bit cleared.
    sim.SetInitRequest(1);
    Open();
    PressCtrl(Qt::Key_C);
    EXPECT_TRUE(ui.boxes.empty()) << BoxText();
    EXPECT_TRUE(Connected());
    // Exactly one restart command reaches the simulator before loading begins.
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 1);
    EXPECT_EQ(sim.Value(ecusim::kCodeInitRequest) & 1, 0);
}

TEST_F(FormMainTest, UnitNotAskingForInitialisationIsNotRestarted) {
    TEcuSim& sim = AddUnit("COM1");
    sim.SetInitRequest(0);
    Open();
    PressCtrl(Qt::Key_C);
    EXPECT_TRUE(Connected());
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 0);
}

TEST_F(FormMainTest, PortOfTheConnectionIsRemembered) {
    // The unit sits on COM3, so the window has to search past the first ports to find it.
    AddUnit("COM3");
    Open();
    PressCtrl(Qt::Key_C);
    ASSERT_TRUE(Connected());
    // The settings file is read back from disk, so this checks what was actually written, not the
    // in-memory setting.
    const TIniFile settings(data->SettingsPath());
    // -1 is returned if the key is missing. COM3 stored as 2 shows the index is zero-based, which
    // matches SetComPort(1) opening COM2 in the busy-port test.
    EXPECT_EQ(settings.ReadInteger("Settings", "ComPort", -1), 2);
}

TEST_F(FormMainTest, NoUnitGivesC01UnlessSilent) {
    Open();
    PressCtrl(Qt::Key_C);
    ASSERT_EQ(ui.boxes.size(), 1u);
    // With no unit on any port, the box holds the find message plus the code suffix. A busy port
    // adds a line naming it, as the next test shows.
    EXPECT_EQ(BoxText(), form->Message(TFormMain::MessErrorFindEcu) + "\n(ERR.CODE: C01)");
    ui.boxes.clear();
    // Silent mode suppresses the box, but the connection attempt still fails.
    form->SetSilent(true);
    PressCtrl(Qt::Key_C);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(Connected());
}

TEST_F(FormMainTest, PortHeldByAnotherProgramIsNamedInTheC01Box) {
    AddUnit("COM2");
    // A second protocol object opens COM2 (index 1) first, so the window's own attempt on that
    // port finds the device busy.
    proto::TProtoKUV other;  // another program holds the unit's port
    other.SetComPort(1);
    ASSERT_TRUE(other.OpenPort());
    Open();
    PressCtrl(Qt::Key_C);
    ASSERT_EQ(ui.boxes.size(), 1u);
    // The busy port is listed after a blank line, with the pseudo-terminal's file path and the
    // system's error text, before the code.
    EXPECT_EQ(BoxText(), form->Message(TFormMain::MessErrorFindEcu) + "\n\nCOM2: " + ports.File("COM2") +
                             ": in use by another program (Device or resource busy)\n(ERR.CODE: C01)");
    ExpectDisconnectedView();
}

// Units the connection sequence refuses after it has connected to them:
// the box names the reason, and the window is left disconnected with the
// port closed, also once the box has run the event loop.
struct TRefusal {
    // Becomes the test-name suffix through the naming lambda at the instantiation.
    const char* name;
    // Configures the simulated unit before the window opens and connects.
    void (*arrange)(TEcuSim&);
    // The message expected in the box. Only the outdated-tool case uses the software message; the
    // others use the connect message.
    TFormMain::TMessage text;
    // The code expected after "ERR.CODE: " in the box.
    const char* code;
};

// Each TRefusal value runs the same test body with its own arrangement and expected box.
class RefusedUnitTest : public FormMainTest, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(RefusedUnitTest, LeavesTheWindowDisconnected) {
    GetParam().arrange(AddUnit("COM1"));
    Open();
    PressCtrl(Qt::Key_C);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(BoxText(), form->Message(GetParam().text) + "\n(ERR.CODE: " + GetParam().code + ")");
    EXPECT_EQ(ui.boxes[0].caption, "KUV Plus Software - v. 1.1.7");
    ExpectDisconnectedView();
    // Pending events are processed and the disconnected view is checked again, so a queued
    // reaction cannot quietly bring the connection back.
    QApplication::processEvents();
    ExpectDisconnectedView();
}

// The empty prefix gives names such as RefusedUnitTest.LeavesTheWindowDisconnected/BootLoader.
INSTANTIATE_TEST_SUITE_P(
    , RefusedUnitTest,
    ::testing::Values(
        TRefusal{"BootLoader", [](TEcuSim& s) { s.EnterBootLoader(); }, TFormMain::MessErrorConnect, "C02"},
        TRefusal{"OtherFamily",
                 [](TEcuSim& s) {
                     // A default identity with only the family changed, so the family check is the
                     // one that refuses the unit.
                     ecusim::TSimIdentity identity;
                     identity.Family = 0x31;
                     s.SetIdentity(identity);
                 },
                 TFormMain::MessErrorConnect, "C03"},
        TRefusal{"StatusNotZero", [](TEcuSim& s) { s.SetConnectStatus(1); }, TFormMain::MessErrorConnect, "C05"},
        TRefusal{"ToolTooOld", [](TEcuSim& s) { s.SetRequiredToolVersion(258); }, TFormMain::MessErrorSoftware,
                 "C08"}),
    [](const ::testing::TestParamInfo<TRefusal>& test) { return std::string(test.param.name); });

TEST_F(FormMainTest, FailedDataLoadLeavesEveryItemAtItsDefault) {
    TEcuSim& sim = AddUnit("COM1");
    sim.SetValue(ItemCode("OutputTimeUnit"), 0, 50);  // read before the failing item
    // Reads of AlarmCycles are answered negatively by the unit, so the data load fails partway,
    // after OutputTimeUnit has already been read.
    sim.AnswerNegative(ecusim::TSimMatch::Item(ItemCode("AlarmCycles"), ecusim::TSimDirection::Read), 0x01, -1);
    Open();
    data->Proto->SetBusyDelay(0);
    TIniText defaults;
    // The defaults are captured as text after opening but before connecting. This is the state the
    // failed load must return every item to.
    data->TransferItems(ToText, kGroupsAll, nullptr, &defaults);
    const std::string defaultLine = LabelText("PanelConfig");
    // Any question box raised on the way is answered No.
    ui.answers = {TMsgResult::No};
    PressCtrl(Qt::Key_C);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(BoxText(), data->MessLoadDataError + "\n(ERR.CODE: D55)");
    ExpectDisconnectedView();
    TIniText after;
    data->TransferItems(ToText, kGroupsAll, nullptr, &after);
    // An empty result means every item is back at its default, including OutputTimeUnit, which the
    // unit had already sent as 50.
    EXPECT_EQ(DifferentLines(after.ToText(), defaults.ToText()), "");
    // The id text falls back to the zero form shown when no unit has been read.
    EXPECT_EQ(data->GetEcuIdText(), "0000 0000000000");
    EXPECT_EQ(LabelText("PanelConfig"), defaultLine);
}

TEST_F(FormMainTest, CtrlCWhileConnectedDisconnectsAndConnectsAgain) {
    TEcuSim& sim = AddUnit("COM1");
    Open();
    PressCtrl(Qt::Key_C);
    ASSERT_TRUE(Connected());
    // The log is cleared so the counts below cover only the second Ctrl+C.
    sim.ClearLog();
    PressCtrl(Qt::Key_C);
    EXPECT_TRUE(Connected());
    // A Ctrl+C while connected sends exactly one disconnect, then connects again. The connect
    // count uses GE, so more than one connect request is allowed.
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(ecusim::kCmdDisconnect)), 1);
    EXPECT_GE(sim.RequestCount(TSimMatch::Command(ecusim::kCmdConnect)), 1);
    PressCtrl(Qt::Key_D);
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(Control<QTimer>("Timer")->isActive());
    EXPECT_EQ(LabelText("PanelFirmware"), " FW: 0.0");
}

TEST_F(FormMainTest, UnpluggedUnitIsLostWithC12) {
    TEcuSim& sim = AddUnit("COM1");
    TFakeClock clock;  // the watch's three seconds of attempts pass at once
    // The fixture is given the fake clock before Open(), so the window's watch runs on it.
    setup.clock = &clock;
    Open();
    PressCtrl(Qt::Key_C);
    ASSERT_TRUE(Connected());
    sim.Unplug(/*removeLink=*/true);  // the port goes away with the cable
    // The timer handler is called directly instead of waiting for the timer, so one watch pass
    // runs now.
    form->TimerTimer();
    ASSERT_EQ(ui.boxes.size(), 1u) << BoxText();
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(BoxText(), form->Message(TFormMain::MessEcuDisconnected) + "\n(ERR.CODE: C12)");
    ExpectDisconnectedView();
    // The fake clock has moved on by at least the reconnect window. This shows the watch kept
    // trying for the whole window before giving up with C12.
    EXPECT_GE(clock.NowMs(), TEcuConnection::kReconnectWindowMs);
}

TEST_F(FormMainTest, SwappedUnitIsReportedWithC13) {
    TEcuSim& sim = AddUnit("COM1");
    Open();
    PressCtrl(Qt::Key_C);
    ASSERT_TRUE(Connected());
    // The link stays while the unit is unplugged, then a unit with a different identity is plugged
    // in, so the port answers but as another unit.
    sim.Unplug();
    ASSERT_TRUE(sim.Replug(std::vector<uint8_t>(20, 0x42)));
    form->TimerTimer();
    ASSERT_EQ(ui.boxes.size(), 1u) << BoxText();
    // Unlike a lost unit, which gives an error, a swapped unit is reported as information.
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Information);
    EXPECT_EQ(BoxText(), form->Message(TFormMain::MessEcuDisconnected) + "\n(ERR.CODE: C13)");
    ExpectDisconnectedView();
    QApplication::processEvents();
    ExpectDisconnectedView();
}

// What the user sees while the parameter editor, opened with the button,
// is up: its caption, whether it works on a connected unit, and whether
// the main window shows meanwhile.
struct TEditorView {
    // Stays false if the editor never became the active modal widget.
    bool opened = false;
    std::string caption;
    bool connected = false;
    bool offlineShown = false;
    // Starts true, so a view whose editor never appeared cannot pass the check that the main
    // window was hidden.
    bool mainShown = true;
};

class FormMainEditorTest : public FormMainTest {
protected:
    // The mouse click blocks while the modal editor runs its own event loop. The poll timer fires
    // inside that loop, records the view, and closes the editor so the click can return.
    TEditorView OpenEditorWithButton() {
        TEditorView view;
        // The button may connect first, which lets pending events run: the
        // editor is looked for until it is up.
        QTimer poll;
        poll.setInterval(5);
        // This runs inside whichever modal loop is current. It skips message boxes shown while
        // connecting and acts only once the active modal widget is the editor.
        QObject::connect(&poll, &QTimer::timeout, form.get(), [&] {
            auto* editor = qobject_cast<TFormConfig*>(QApplication::activeModalWidget());
            if (!editor) return;
            poll.stop();
            view.opened = true;
            view.caption = editor->windowTitle().toStdString();
            view.connected = data->Proto->IsConnected();
            view.offlineShown = FormControl<QWidget>(*editor, "LabelEcuOffline")->isVisible();
            view.mainShown = form->isVisible();
            // Esc closes the editor, which ends its modal loop so the mouse click returns.
            QTest::keyClick(editor, Qt::Key_Escape);
        });
        poll.start();
        QTest::mouseClick(Control<QPushButton>("ButtonParam"), Qt::LeftButton);
        // Stopped again in case the editor never appeared, so the timer cannot fire once `view`
        // has gone out of scope.
        poll.stop();
        return view;
    }
};

TEST_F(FormMainEditorTest, ButtonOpensTheEditorOnTheConnectedUnit) {
    TEcuSim& sim = AddUnit("COM1");
    Open();
    PressCtrl(Qt::Key_C);
    ASSERT_TRUE(Connected());
    sim.ClearLog();
    const TEditorView view = OpenEditorWithButton();
    EXPECT_TRUE(view.opened);
    EXPECT_EQ(view.caption, "KUV Plus Software - v. 1.1.7 - PROGRAMMAZIONE ");
    EXPECT_TRUE(view.connected);
    EXPECT_FALSE(view.offlineShown);
    EXPECT_FALSE(view.mainShown) << "the main window is hidden meanwhile";
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ui.boxes.empty()) << BoxText();
    // The log was cleared after connecting, so zero connect requests means the button reused the
    // open link.
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(ecusim::kCmdConnect)), 0) << "no second connection";
}

TEST_F(FormMainEditorTest, ButtonConnectsFirstAndOpensTheEditorWhateverTheOutcome) {
    // The unit is on COM2 and not yet connected, so the button itself must find it and connect
    // first.
    AddUnit("COM2");
    Open();
    TEditorView view = OpenEditorWithButton();
    EXPECT_TRUE(view.opened);
    EXPECT_TRUE(view.connected) << "connected on the way";
    EXPECT_TRUE(ui.boxes.empty()) << BoxText();
    WaitUntilShown();  // the main window back and active
    PressCtrl(Qt::Key_D);
    ASSERT_FALSE(Connected());
    // With every simulated unit removed, the next connection attempt finds no unit on any port.
    sims.clear();
    view = OpenEditorWithButton();
    ASSERT_EQ(ui.boxes.size(), 1u);
    // The failed connection still shows its C01 box, and the editor opens afterwards anyway.
    EXPECT_EQ(BoxText(), form->Message(TFormMain::MessErrorFindEcu) + "\n(ERR.CODE: C01)");
    EXPECT_TRUE(view.opened) << "on the items in memory";
    EXPECT_FALSE(view.connected);
    EXPECT_TRUE(view.offlineShown);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FormMainTest, CloseIsRefusedWhileTheProgressPanelShows) {
    Open();
    // Showing the panel by hand stands in for a running operation. While it is visible, close()
    // returns false and the window stays.
    Control("PanelProgress")->show();
    EXPECT_FALSE(form->close());
    Control("PanelProgress")->hide();
    EXPECT_TRUE(form->close());
}

TEST_F(FormMainTest, LanguageButtonsNeedTheLanguageLibrary) {
    Open();
    // None of the four buttons is enabled or checked, because no language library was written to
    // the program folder.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(LanguageButton(i)->isEnabled());
        EXPECT_FALSE(LanguageButton(i)->isChecked());
    }
}

TEST_F(FormMainTest, LanguageButtonSwitchesTextsAndIsRemembered) {
    // Removed so the program folder has no Languages.ini table next to the library written below.
    std::filesystem::remove(program.File("Languages.ini"));
    // The library holds two languages, in the order given. The second gives the ButtonExit and
    // MessUpdate texts the checks look for. The byte function is passed as it stands.
    const std::string library = BuildLanguageLibrary(
        {"[MainStrings]\nButtonExit=Uscita\n", "[MainStrings]\nButtonExit=Exit\nMessUpdate=Update now?\n"},
        [] { return uint8_t(0x5A); });
    program.Write("Languages.dll", library);
    Open();
    EXPECT_TRUE(LanguageButton(0)->isEnabled());
    // With the library present, the first language is active at start and its button is checked.
    EXPECT_TRUE(LanguageButton(0)->isChecked());
    QTest::mouseClick(LanguageButton(1), Qt::LeftButton);
    EXPECT_TRUE(LanguageButton(1)->isChecked());
    EXPECT_EQ(ExitText(), "Exit");
    EXPECT_EQ(form->Message(TFormMain::MessUpdate), "Update now?");
    // The index of the chosen button, 1, is written to the settings file.
    EXPECT_EQ(TIniFile(data->SettingsPath()).ReadInteger("Settings", "LanguageIndex", -1), 1);
}

TEST_F(FormMainTest, ShippedItalianTableHoldsTheWindowsBuiltInTexts) {
    Open();
    // Every built-in message and the exit button's text are collected before the window is
    // destroyed.
    std::array<std::string, TFormMain::kMessageCount> builtIn;
    for (int i = 0; i < TFormMain::kMessageCount; ++i) builtIn[size_t(i)] = form->Message(TFormMain::TMessage(i));
    const std::string exitText = ExitText();
    // Window and data are released so that the next Open() builds them afresh and reads the table
    // written below.
    form.reset();
    data.reset();

    std::string italian;
    ASSERT_TRUE(ReadWholeFile(std::string(KUV_SOURCE_DIR) + "/KuvPlus/lang/Italian.ini", italian));
    program.Write("Languages.ini", "\xEF\xBB\xBF" + italian);  // UTF-8, marked
    Open();
    for (int i = 0; i < TFormMain::kMessageCount; ++i)
        EXPECT_EQ(form->Message(TFormMain::TMessage(i)), builtIn[size_t(i)]) << "message " << i;
    EXPECT_EQ(ExitText(), exitText);
}

}  // namespace
}  // namespace kuv::test
