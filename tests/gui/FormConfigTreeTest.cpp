// The vehicle configuration tree of the parameter editor, against the ECU
// simulator on a pseudo-terminal, with a small library beside the program:
// which node the unit's code selects, and what a choice does to the unit,
// the labels and the save button.
#include "EditorFixture.h"
#include "ItemCode.h"
#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/ResourcesFile.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>

namespace kuv::test {
namespace {

using ecusim::TSimDirection;
using ecusim::TSimMatch;


// In Windows-1252, as the library holds it. "Auto 1" has its code in lower
// case; "Auto 2" and "Auto 2 bis" share theirs; block 3 is empty.
const std::string kOutline =
    "Marca \xC0\r\n"
    "\tModello a\r\n"
    "\t\tAuto 1,,000000000000a001,1\r\n"
    "\t\tAuto 2,,000000000000B002,2\r\n"
    "\t\tAuto 2 bis,,000000000000B002,1\r\n"
    "\t\tSenza testo,,000000000000C003,3\r\n"
    "\tCartella vuota\r\n"
    "Marca B\r\n";

// Builds the vehicle text of one library block: a [Default] section whose PAR2FR00 value has 30
// four-digit fields joined by underscores. VehicleText(2) gives 0011_0006_0002 followed by 27
// fields of 0000. The third field stays four digits only for rowsOf49 from 0 to 9.
std::string VehicleText(int rowsOf49) {
    std::string text = "[Default]\r\nPAR2FR00=0011_0006_000" + std::to_string(rowsOf49);
    // Starts at 3 because the first three fields are already written.
    for (int i = 3; i < 30; ++i) text += "_0000";
    return text + "\r\n";
}

// Before each test, writes a library with kOutline and three blocks. The last column of an outline
// line picks a block: 1 is VehicleText(2), 2 is VehicleText(4), and 3 is the empty string that
// "Senza testo" points to.
class FormConfigTreeTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        std::string first, second;
        // An ASSERT inside SetUp stops the test if the text cannot be put into a container.
        ASSERT_TRUE(TextToContainer(VehicleText(2), first));
        ASSERT_TRUE(TextToContainer(VehicleText(4), second));
        program.Write("Resources.dll", BuildResourcesFile(kOutline, {first, second, ""}));
    }

    QTreeWidget* Tree() const { return Ed<QTreeWidget>("TreeConfig"); }
    std::string Label(const char* name) const { return Ed<QLabel>(name)->text().toStdString(); }
    bool SaveEnabled() const { return Ed<QPushButton>("ButtonSave")->isEnabled(); }
    // Returns the text of the selected node, or "" when none or more than one node is selected, so
    // those two cases compare alike.
    std::string Selected() const {
        const QList<QTreeWidgetItem*> selected = Tree()->selectedItems();
        return selected.size() == 1 ? selected[0]->text(0).toStdString() : "";
    }
    // Searches every level for exactly one node with this text. On a miss it records a failure and
    // returns null, which is what QList::value gives out of range.
    QTreeWidgetItem* Node(const char* text) const {
        const QList<QTreeWidgetItem*> found = Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << text;
        return found.value(0);
    }
    // A click on the node, then Enter, as the user chooses with the keyboard.
    void Choose(const char* text) {
        QTreeWidgetItem* item = Node(text);
        // Expands every ancestor, since a hidden node has an empty visual rectangle and a click at
        // its centre would miss it.
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) up->setExpanded(true);
        Tree()->scrollToItem(item);
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(item).center());
        // Confirms that the click landed on this node before Enter acts on the selection.
        ASSERT_EQ(Selected(), text);
        Keys("{Enter}");
    }
    // Two clicks in quick succession on the node, as the mouse gives them.
    void DoubleClick(QTreeWidgetItem* item) {
        QWidget* view = Tree()->viewport();
        const QPoint at = Tree()->visualItemRect(item).center();
        // Sends a press and release, then a double-click event, then a second release, in the
        // order the mouse produces them.
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &twice);
        QTest::mouseRelease(view, Qt::LeftButton, {}, at);
    }
    std::vector<int> UnitCode(ecusim::TEcuSim& sim) const { return sim.Values(ItemCode("CanCode")); }
};

// The last two bytes of the code select a node, matched without regard to case ("a001" in the
// outline matches 0xA0 0x01). A shared code selects the first node that carries it. Any nonzero
// byte in the upper six selects nothing, and those bytes show in hex in the label without leading
// zeros: 0x1A 0x2B gives "(1A2B)".
TEST_F(FormConfigTreeTest, TheUnitsCodeSelectsItsNode) {
    const struct {
        std::vector<int> code;
        std::string label, path, selected;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, "Configurazione VETTURA (0)", "", ""},
        {{0, 0, 0, 0, 0, 0, 0xA0, 0x01}, "Configurazione VETTURA (0)", "Marca \xC3\x80\\Modello a\\Auto 1", "Auto 1"},
        {{0, 0, 0, 0, 0, 0, 0xB0, 0x02}, "Configurazione VETTURA (0)", "Marca \xC3\x80\\Modello a\\Auto 2", "Auto 2"},
        {{0, 0, 0, 0, 0x1A, 0x2B, 0xA0, 0x01}, "Configurazione VETTURA (1A2B)", "", ""},
        {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0, 0}, "Configurazione VETTURA (123456789ABC)", "", ""},
    };
    ecusim::TEcuSim& sim = ConnectUnit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.selected);
        sim.SetValues(ItemCode("CanCode"), c.code);
        // Reads the unit into the data module before the editor opens, because the editor takes
        // the code from there.
        data->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr);
        OpenEditor();
        EXPECT_EQ(Label("LabelCarConfig"), c.label);
        // Checks that the label is at least as wide as its text needs, so no part of the text is
        // cut off.
        EXPECT_GE(Ed("LabelCarConfig")->width(), Ed("LabelCarConfig")->sizeHint().width()) << "shown whole";
        EXPECT_EQ(Label("LabelCurrConfig"), c.path);
        EXPECT_EQ(Selected(), c.selected);
        if (!c.selected.empty()) {
            EXPECT_TRUE(Node(c.selected.c_str())->parent()->isExpanded());
            EXPECT_TRUE(Node("Marca \xC3\x80")->isExpanded());
        }
        EXPECT_FALSE(Node("Marca B")->isExpanded());
        EXPECT_TRUE(ui.boxes.empty()) << Boxes();
        // Destroys the editor so the next case builds a new one from the new code.
        editor.reset();
    }
}

TEST_F(FormConfigTreeTest, FoldersAndNoAskNothingOrChangeNothing) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    sim.ClearLog();
    // Expands "Marca" so that "Modello a" is visible; DoubleClick expands nothing itself.
    Node("Marca \xC3\x80")->setExpanded(true);
    for (const char* folder : {"Modello a", "Marca B"}) {
        DoubleClick(Node(folder));
        Choose(folder);
    }
    EXPECT_TRUE(ui.boxes.empty()) << "a folder asks nothing: " << Boxes();

    // Answers No to the one question a vehicle node asks; after ClearLog the unit must then see no
    // request.
    ui.answers = {TMsgResult::No};
    Choose("Auto 2");
    ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Question);
    EXPECT_EQ(ui.boxes[0].text, editor->Message(TFormConfig::MessLoadBaseConfig));
    EXPECT_EQ(sim.RequestCount(), 0) << "No changes nothing";
    EXPECT_EQ(data->GetCanCodeHex(), "0000000000000000");
}

TEST_F(FormConfigTreeTest, YesOnAConnectedUnitWritesTheVehicleAndRestartsIt) {
    ecusim::TEcuSim& sim = ConnectUnit();
    OpenEditor();
    ui.answers = {TMsgResult::Yes};
    // "Auto 2 bis" carries block 1 and the code of "Auto 2", which comes
    // first: that is the node the unit's new code selects.
    Node("Marca \xC3\x80")->setExpanded(true);
    // Expands "Modello a" as well, so that "Auto 2 bis" has a visible rectangle to click.
    Node("Modello a")->setExpanded(true);
    QTreeWidgetItem* item = Node("Auto 2 bis");
    DoubleClick(item);
    // Expects the question first, then the information box once the write and the restart are
    // done.
    ASSERT_EQ(ui.boxes.size(), 2u) << Boxes();
    EXPECT_EQ(ui.boxes[1].kind, TMsgKind::Information);
    EXPECT_EQ(ui.boxes[1].text, editor->Message(TFormConfig::MessOkLoadBaseConfig));
    EXPECT_EQ(UnitCode(sim), (std::vector<int>{0, 0, 0, 0, 0, 0, 0xB0, 0x02}));
    // Field 2 of block 1 is 0002, the value read back here.
    EXPECT_EQ(sim.Value(ItemCode("CanOptions"), 2), 2) << "block 1's vehicle values";
    EXPECT_EQ(sim.RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 1);
    EXPECT_TRUE(data->Proto->IsConnected());
    EXPECT_EQ(Label("LabelCurrConfig"), "Marca \xC3\x80\\Modello a\\Auto 2");
    EXPECT_EQ(Selected(), "Auto 2");
    // Save stays disabled because the vehicle is already written into the unit.
    EXPECT_FALSE(SaveEnabled());
    EXPECT_FALSE(Ed("ProgressBar")->isVisible());
    EXPECT_TRUE(Ed("PageControl")->isEnabled() && Ed("PanelBottom")->isEnabled());
}

TEST_F(FormConfigTreeTest, YesWithoutAUnitLeavesSaveEnabled) {
    OpenOffline();
    OpenEditor();
    ui.answers = {TMsgResult::Yes};
    Choose("Auto 1");
    ASSERT_EQ(ui.boxes.size(), 2u) << Boxes();
    EXPECT_EQ(ui.boxes[1].text, editor->Message(TFormConfig::MessOkLoadBaseConfig));
    // Without a unit the choice only changes the code in memory, so Save stays enabled.
    EXPECT_EQ(data->GetCanCodeHex(), "000000000000A001");
    EXPECT_EQ(Label("LabelCurrConfig"), "Marca \xC3\x80\\Modello a\\Auto 1");
    EXPECT_TRUE(SaveEnabled());
}

TEST_F(FormConfigTreeTest, AMissingBlockAndAFailedWriteSayWhatHappened) {
    ecusim::TEcuSim& sim = ConnectUnit();
    sim.SetValues(ItemCode("CanCode"), {0, 0, 0, 0, 0, 0, 0xA0, 0x01});
    data->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr);
    OpenEditor();
    const std::string auto1 = "Marca \xC3\x80\\Modello a\\Auto 1";
    ASSERT_EQ(Label("LabelCurrConfig"), auto1);
    sim.ClearLog();
    ui.answers = {TMsgResult::Yes};
    // Block 3 is empty, so the choice fails before any request reaches the unit and the code stays
    // A001.
    Choose("Senza testo");
    ASSERT_EQ(ui.boxes.size(), 2u) << Boxes();
    EXPECT_EQ(ui.boxes[1].kind, TMsgKind::Error);
    EXPECT_EQ(ui.boxes[1].text, editor->Message(TFormConfig::MessErrorLoadBaseConfig));
    EXPECT_EQ(sim.RequestCount(), 0) << "nothing changed";
    EXPECT_EQ(data->GetCanCodeHex(), "000000000000A001");

    ui.boxes.clear();
    // From here on, the unit answers 0x01 to every write of item 49, so the write of the vehicle
    // fails.
    sim.AnswerNegative(TSimMatch::Item(49, TSimDirection::Write), 0x01, -1);
    ui.answers = {TMsgResult::Yes, TMsgResult::No};  // the choice; no second pass
    Choose("Auto 2");
    ASSERT_EQ(ui.boxes.size(), 3u) << Boxes();
    EXPECT_NE(ui.boxes[1].text.find("D49"), std::string::npos) << Boxes();
    EXPECT_EQ(ui.boxes[2].text, editor->Message(TFormConfig::MessErrorDownloadConfig));
    EXPECT_EQ(data->GetCanCodeHex(), "000000000000B002") << "memory holds the new code";
    EXPECT_EQ(Label("LabelCurrConfig"), auto1) << "the labels are not refreshed";
    EXPECT_TRUE(Ed("PageControl")->isEnabled());
}

TEST_F(FormConfigTreeTest, AResetShowsTheFactoryCodeAgain) {
    ecusim::TEcuSim& sim = ConnectUnit();
    sim.SetValues(ItemCode("CanCode"), {0, 0, 0, 0, 0, 0, 0xA0, 0x01});
    data->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr);
    OpenEditor();
    ASSERT_EQ(Selected(), "Auto 1");
    ui.answers = {TMsgResult::Yes};
    // A reset answered Yes clears both the selection and the path, and the code shown falls back
    // to (0).
    editor->ButtonResetEcuClick();
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(Label("LabelCurrConfig"), "");
    EXPECT_EQ(Label("LabelCarConfig"), "Configurazione VETTURA (0)");
}

TEST_F(FormConfigTreeTest, WithoutTheLibraryTheTreeIsEmptyAndNothingIsSaid) {
    // With no library file, the tree is empty and the labels show their defaults without a count.
    std::remove(program.File("Resources.dll").c_str());
    OpenOffline();
    OpenEditor();
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(Label("LabelCurrConfig"), "DEFAULT");
    EXPECT_EQ(Label("LabelCarConfig"), "Configurazione VETTURA");
    EXPECT_TRUE(ui.boxes.empty()) << Boxes();
}

TEST_F(FormConfigTreeTest, AFaultyOutlineSaysWhereAndTheEditorOpens) {
    program.Write("Resources.dll", BuildResourcesFile("Marca\r\n\tModello\r\n\t\t\tAuto,,0000000000000000,1\r\n", {}));
    OpenOffline();
    // As the main window opens it: the caption set after construction.
    editor = std::make_unique<TFormConfig>(*data);
    editor->setWindowTitle("KUV Plus - PROGRAMMAZIONE");
    // The error is held back until the window shows, so that it carries the caption set after
    // construction.
    EXPECT_TRUE(ui.boxes.empty()) << "no box before the window shows";
    editor->show();
    ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(ui.boxes[0].caption, "KUV Plus - PROGRAMMAZIONE");
    EXPECT_NE(ui.boxes[0].text.find(program.File("Resources.dll") + ", riga 3"), std::string::npos) << Boxes();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    // Unlike a missing library, a faulty one still shows the count (0).
    EXPECT_EQ(Label("LabelCarConfig"), "Configurazione VETTURA (0)");
}

}  // namespace
}  // namespace kuv::test
