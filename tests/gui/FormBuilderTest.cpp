// Forms from tables: places and sizes scaled with the form, captions and
// hints from the language table by name, and tables the builder refuses.
#include "TestApplication.h"
#include "common/qt/FormBuilder.h"

#include <QBoxLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>

namespace kuv::test {
namespace {

using enum TControlKind;
using enum TPlace;

// Fixture for the builder tests: gtest makes a new one per test, so each test gets an empty form
// and its own language table.
class FormBuilderTest : public ::testing::Test {
protected:
    // Runs before any fixture is constructed, so the application exists before the QWidget member
    // below is made.
    static void SetUpTestSuite() { EnsureApplication(); }

    // The language table of the test: key -> text.
    std::map<std::string, std::string> table;
    // The lambda reads the table each time it is called, so a caption uses whatever the table
    // holds when ApplyCaptions runs, not when Lookup was called; a missing key gives the row's
    // built-in text.
    TTextLookup Lookup() {
        return [this](const char* key, const char* builtIn) {
            const auto it = table.find(key);
            return it == table.end() ? std::string(builtIn) : it->second;
        };
    }
    // Top-level rows (parent nullptr) are built on this widget, and FormControl finds every
    // control through it by name.
    QWidget form;
};

// A page as the editor's are given: controls at pixel positions.
constexpr TControlLook kBig{.points = 16, .bold = true};
// The panel row comes first because a row may only name a parent built by an earlier row. The
// label has no size, and the tool button carries the built-in hint "Aiuto", the key "HintKey" and
// the tag 3.
constexpr TControlRow kPage[] = {
    {nullptr, Panel, "TabGeneral", At, 0, 0, 620, 500},
    {"TabGeneral", Label, "LabelEcuStatus", At, 30, 30, 0, 0, "Stato centrale"},
    {"TabGeneral", PushButton, "ButtonResetEcu", At, 449, 8, 140, 50, "Reset to default", &kBig},
    {"TabGeneral", ToolButton, "ImageHint", At, 16, 105, 24, 24, nullptr, nullptr, 0, nullptr, "Aiuto", "HintKey", 3},
};

// Builds at the small-screen scale, so pixel places and font sizes shrink together.
TEST_F(FormBuilderTest, PlacesAndFontsScaleWithTheForm) {
    BuildForm(form, TFormScale(kSmallScreenScale), kPage);
    ApplyCaptions(form, kPage, Lookup());
    auto* button = FormControl<QPushButton>(form, "ButtonResetEcu");
    EXPECT_EQ(button->geometry(), QRect(348, 6, 108, 39));  // 449,8 140x50 at 525/678, rounded
    // Point sizes are scaled but not rounded, so 16 points become exactly 16 times the scale.
    EXPECT_DOUBLE_EQ(button->font().pointSizeF(), 16 * kSmallScreenScale);
    EXPECT_TRUE(button->font().bold());
    // The form's own font is the application font times the scale, so unstyled controls shrink
    // too.
    EXPECT_DOUBLE_EQ(form.font().pointSizeF(), QApplication::font().pointSizeF() * kSmallScreenScale);
    auto* label = FormControl<QLabel>(form, "LabelEcuStatus");
    // The label's place is 30,30; at 525/678, 30 gives 23.2, which rounds to 23.
    EXPECT_EQ(label->pos(), QPoint(23, 23));
    EXPECT_EQ(label->size(), label->sizeHint()) << "a control placed without a size takes its caption's";
    // The row's parent name "TabGeneral" is resolved to the panel built by the first row.
    EXPECT_EQ(label->parentWidget()->objectName(), "TabGeneral");
}

// Built at the default scale, so only the captions are under test here.
TEST_F(FormBuilderTest, CaptionsComeFromTheLanguageTableByNameElseBuiltIn) {
    // Has no entry for "ButtonResetEcu", so that button must keep its built-in caption.
    table = {{"LabelEcuStatus", "ECU status"}, {"HintKey", "Help"}};
    BuildForm(form, TFormScale(), kPage);
    ApplyCaptions(form, kPage, Lookup());
    EXPECT_EQ(FormControl<QLabel>(form, "LabelEcuStatus")->text(), "ECU status");
    EXPECT_EQ(FormControl<QPushButton>(form, "ButtonResetEcu")->text(), "Reset to default");
    auto* hinted = FormControl<QToolButton>(form, "ImageHint");
    // The hint is looked up under the row's key "HintKey", not under the control's name.
    EXPECT_EQ(hinted->toolTip(), "Help");
    // The row's tag is stored in the widget's "Tag" property.
    EXPECT_EQ(hinted->property("Tag").toInt(), 3);
    // ApplyCaptions can run again on a form that is already built; each call sets every caption
    // anew, so an emptied table brings back every built-in text.
    table.clear();
    ApplyCaptions(form, kPage, Lookup());
    EXPECT_EQ(FormControl<QLabel>(form, "LabelEcuStatus")->text(), "Stato centrale");
    EXPECT_EQ(hinted->toolTip(), "Aiuto");
}

// Layout rows place controls by layout, not by pixels; margins, spacing and sizes still scale with
// the form.
TEST_F(FormBuilderTest, LayoutsScaleMarginsSpacingAndSizes) {
    static constexpr TControlLook kColumn{.margins = {12, 8, 16, 4}, .spacing = 10};
    // The Stretch row has an empty name and no control. The Fixed row fixes both width and height.
    // The Layout row with only a height sets just the minimum height.
    static constexpr TControlRow kRows[] = {
        {nullptr, VBox, "LayoutForm", Layout, 0, 0, 0, 0, nullptr, &kColumn},
        {"LayoutForm", Label, "PanelFirmware", Fixed, 0, 0, 104, 40},
        {"LayoutForm", PushButton, "ButtonLarge", Layout, 0, 0, 0, 68},
        {"LayoutForm", Stretch, "", Layout, 0, 0, 0, 0, nullptr, nullptr, 1},
    };
    BuildForm(form, TFormScale(kSmallScreenScale), kRows);
    auto* layout = FormControl<QBoxLayout>(form, "LayoutForm");
    // A top-level layout row becomes the form's own layout, not a child widget.
    EXPECT_EQ(form.layout(), layout);
    // At 525/678, 12, 8, 16, 4 become 9.29, 6.19, 12.39, 3.10, which round to 9, 6, 12, 3.
    EXPECT_EQ(layout->contentsMargins(), QMargins(9, 6, 12, 3));
    // 10 × 525/678 = 7.74, which rounds to 8.
    EXPECT_EQ(layout->spacing(), 8);
    // Three items: the label, the button and the stretch.
    EXPECT_EQ(layout->count(), 3);
    auto* panel = FormControl<QLabel>(form, "PanelFirmware");
    // 104 gives 80.5, which rounds to 81, and 40 gives 30.97, which rounds to 31; Fixed sets the
    // minimum and the maximum alike.
    EXPECT_EQ(panel->minimumSize(), QSize(81, 31));
    EXPECT_EQ(panel->maximumSize(), QSize(81, 31));
    // 68 × 525/678 = 52.65, which rounds to 53.
    EXPECT_EQ(FormControl<QPushButton>(form, "ButtonLarge")->minimumHeight(), 53);
}

// A page control with its pages from one table, their controls from
// another, as the editor builds its window.
constexpr TListItem kStates[] = {{"ComboState0", "spento"}, {"ComboState1", "acceso"}};
// With this flag, the caption is never looked up: the test's table has entries for both "s" and
// "LabUnit", yet the label keeps "s".
constexpr TControlLook kUnit{.flags = lfFixedText};
// Factory for the Custom row; the builder uses what it returns as the control, found later as a
// QComboBox under the row's name.
QWidget* NewList(QWidget* parent) { return new QComboBox(parent); }
// A Pages row becomes a QTabWidget, and each Page row becomes one of its tabs, with the caption as
// the tab text.
constexpr TControlRow kPages[] = {
    {nullptr, Pages, "PageControl", At, 0, 0, 400, 300},
    {"PageControl", Page, "TabOne", Layout, 0, 0, 0, 0, "Uno"},
    {"PageControl", Page, "TabTwo", Layout, 0, 0, 0, 0, "Due"},
};
// These rows name "TabTwo", which only exists after kPages is built, so BuildForm must run on
// kPages first.
constexpr TControlRow kPageTwo[] = {
    {.parent = "TabTwo", .kind = CheckBox, .name = "CheckOne", .place = At, .x = 30, .y = 30, .w = 200,
     .caption = "Abilita", .key = "CheckShared"},
    {.parent = "TabTwo", .kind = Label, .name = "LabUnit", .place = At, .x = 240, .y = 30, .caption = "s",
     .look = &kUnit},
    {.parent = "TabTwo", .kind = Custom, .name = "ComboState", .place = At, .x = 30, .y = 60, .w = 120, .h = 27,
     .items = kStates, .create = NewList},
};

// Builds one form from two tables and gives captions from each, as the editor does.
TEST_F(FormBuilderTest, PagesListsAndControlsOfOurOwnFromSeveralTables) {
    // "TabTwo" and "ComboState1" are looked up by name, and "CheckShared" by the row's key.
    table = {{"TabTwo", "Two"}, {"CheckShared", "Enable"}, {"ComboState1", "on"}, {"s", "sec"}, {"LabUnit", "sec"}};
    BuildForm(form, TFormScale(), kPages);
    BuildForm(form, TFormScale(), kPageTwo);
    auto* list = FormControl<QComboBox>(form, "ComboState");
    // The two extra items and the choice are set before ApplyCaptions, to show that captions
    // replace the list's items but keep its current index.
    list->addItems({"a", "b"});
    list->setCurrentIndex(1);
    ApplyCaptions(form, kPages, Lookup());
    ApplyCaptions(form, kPageTwo, Lookup());
    auto* pages = FormControl<QTabWidget>(form, "PageControl");
    // ASSERT stops the test here, because tabText on a missing tab would not check anything
    // useful.
    ASSERT_EQ(pages->count(), 2);
    // "TabOne" has no table entry, so it keeps "Uno".
    EXPECT_EQ(pages->tabText(0), "Uno");
    EXPECT_EQ(pages->tabText(1), "Two");
    auto* check = FormControl<QCheckBox>(form, "CheckOne");
    EXPECT_EQ(check->parentWidget(), pages->widget(1));
    EXPECT_EQ(check->text(), "Enable") << "looked up under its key";
    // At the default scale the width of 200 passes through unchanged.
    EXPECT_EQ(check->width(), 200);
    EXPECT_EQ(FormControl<QLabel>(form, "LabUnit")->text(), "s") << "the same in every language";
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "spento");
    // Item captions are looked up under the item keys: "ComboState1" is in the table, and
    // "ComboState0" falls back to "spento".
    EXPECT_EQ(list->itemText(1), "on");
    EXPECT_EQ(list->currentIndex(), 1) << "the choice stays";
}

// One malformed two-row table; the name becomes the test's name, and rows not given are
// zero-filled.
struct TBadTable {
    const char* name;
    TControlRow rows[2];
};

// Inherits the fixture, so each case has an application and an empty form.
class FormBuilderRefusalTest : public FormBuilderTest, public ::testing::WithParamInterface<TBadTable> {};

TEST_P(FormBuilderRefusalTest, ThrowsAndNamesTheRow) {
    try {
        BuildForm(form, TFormScale(), GetParam().rows);
        // Reached only if BuildForm accepts the table.
        FAIL() << "built";
    } catch (const std::logic_error& e) {
        // The error must name the offending row, which is "LabelLost" in every case.
        EXPECT_NE(std::string(e.what()).find("LabelLost"), std::string::npos) << e.what();
    }
}

// The three cases: a parent that comes after its child; a Layout child under a parent without a
// layout; a pixel place inside a layout.
INSTANTIATE_TEST_SUITE_P(
    , FormBuilderRefusalTest,
    ::testing::Values(
        TBadTable{"ParentComesLater",
                  {{"PanelLater", Label, "LabelLost", At, 1, 1}, {nullptr, Panel, "PanelLater", At}}},
        TBadTable{"ParentWithoutLayout",
                  {{nullptr, Panel, "PanelPlain", At}, {"PanelPlain", Label, "LabelLost", Layout}}},
        TBadTable{"PositionInALayout",
                  {{nullptr, HBox, "LayoutRow", Layout}, {"LayoutRow", Label, "LabelLost", At, 1, 1}}}),
    [](const ::testing::TestParamInfo<TBadTable>& test) { return std::string(test.param.name); });

// FormControl checks both the name and the kind.
TEST_F(FormBuilderTest, MissingControlIsAnError) {
    BuildForm(form, TFormScale(), kPage);
    // The name exists, but it is a push button, not a label.
    EXPECT_THROW(FormControl<QLabel>(form, "ButtonResetEcu"), std::logic_error) << "another kind";
    EXPECT_THROW(FormControl<QWidget>(form, "LabelNowhere"), std::logic_error);
}

}  // namespace
}  // namespace kuv::test
