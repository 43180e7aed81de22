// The numeric edit driven with keys in a window, under a locale with a
// decimal point and one with a decimal comma: what the user sees, and what
// the window's handler reads at each Enter.
#include "ControlHost.h"
#include "KuvPlus/Controls/KuvNumEdit.h"

#include <QClipboard>
#include <QMessageBox>
#include <QTimer>
#include <climits>
#include <vector>

namespace kuv::test {
namespace {

class KuvNumEditTest : public ::testing::TestWithParam<QLocale> {
protected:
    void SetUp() override {
        EnsureApplication();
        // The current default locale is saved before it is replaced, and TearDown puts it back for
        // later tests.
        saved_ = QLocale();
        QLocale::setDefault(GetParam());
    }
    void TearDown() override { QLocale::setDefault(saved_); }

    // `text` with '.' standing for the locale's decimal separator.
    static QString Local(const char* text) {
        // For example, under the Italian locale "12.3" becomes "12,3".
        return QString::fromLatin1(text).replace(u'.', QLocale().decimalPoint());
    }

private:
    QLocale saved_;
};

struct TEditCase {
    const char* what;
    // A precision of 0 and both limits at 0 are what a case gets when it leaves them out.
    double precision = 0, maxValue = 0, minValue = 0;
    bool disableLimit = false, validation = true;
    double start = 0;
    const char* keys;   // typed after tabbing into the control, which selects its text
    const char* shown;  // '.' for the locale's decimal separator
    bool allSelected;
    std::vector<double> commits = {};  // GetDouble in the window's handler, per Enter
};

// A trace of the whole-step case: '-' is refused because the minimum is 0, and '.', ',', 'a', ' '
// and '+' are refused too, so only 1, 2 and 3 remain, giving "123". With step 0.25, 3.3 rounds to
// 3.25, since it is 0.05 away against 0.2. With step 0.5, -1.25 rounds up to -1.
const TEditCase kEditCases[] = {
    {.what = "over the top: the maximum", .precision = 1, .maxValue = 255, .keys = "300{Enter}", .shown = "255",
     .allSelected = true, .commits = {255}},
    {.what = "whole step: no separator, no minus, no letters", .precision = 1, .maxValue = 255,
     .keys = "-1.2,3a +{Enter}", .shown = "123", .allSelected = true, .commits = {123}},
    {.what = "below the bottom: the minimum", .precision = 0.1, .maxValue = 90, .minValue = 0.1, .start = 1,
     .keys = "0{Enter}", .shown = "0.1", .allSelected = true, .commits = {0.1}},
    {.what = "rounded to the step", .precision = 0.1, .maxValue = 90, .minValue = 0.1, .keys = "12.34{Enter}",
     .shown = "12.3", .allSelected = true, .commits = {12.3}},
    {.what = "a midpoint goes up", .precision = 0.5, .keys = "2.25{Enter}", .shown = "2.5", .allSelected = true,
     .commits = {2.5}},
    {.what = "a midpoint below zero goes up too", .precision = 0.5, .keys = "-1.25{Enter}", .shown = "-1",
     .allSelected = true, .commits = {-1}},
    {.what = "a quarter step", .precision = 0.25, .maxValue = 10, .keys = "3.3{Enter}", .shown = "3.25",
     .allSelected = true, .commits = {3.25}},
    {.what = "a step in exponent form allows decimals", .precision = 0.000001, .maxValue = 1,
     .keys = "0.5{Enter}", .shown = "0.5", .allSelected = true, .commits = {0.5}},
    {.what = "no limits: negative and large values stay", .precision = 1, .keys = "-5{Enter}99999{Enter}",
     .shown = "99999", .allSelected = true, .commits = {-5, 99999}},
    {.what = "a negative minimum allows the minus and clamps", .precision = 1, .maxValue = 10, .minValue = -10,
     .keys = "-20{Enter}", .shown = "-10", .allSelected = true, .commits = {-10}},
    {.what = "limits off: minus allowed, no clamp", .precision = 1, .maxValue = 10, .disableLimit = true,
     .keys = "-20{Enter}", .shown = "-20", .allSelected = true, .commits = {-20}},
    {.what = "a lone minus brings back the value", .precision = 1, .start = 7, .keys = "-{Enter}", .shown = "7",
     .allSelected = true, .commits = {7}},
    {.what = "an empty text brings back the value", .maxValue = 100, .start = 42, .keys = "{BS}{Enter}",
     .shown = "42", .allSelected = true, .commits = {42}},
    {.what = "a digit before the minus brings back the value", .start = 3, .keys = "-5{Home}1{Enter}",
     .shown = "3", .allSelected = true, .commits = {3}},
    {.what = "a minus only once, only at the start", .start = 5, .keys = "{End}-{Home}-{Home}-", .shown = "-5",
     .allSelected = false},
    {.what = "a second separator is refused", .keys = "1.2.3", .shown = "1.23", .allSelected = false},
    {.what = "a separator replaces the one selected", .keys = "1.5{ShiftLeft}{ShiftLeft}.7", .shown = "1.7",
     .allSelected = false},
    {.what = "the thousands key types the separator", .precision = 0.1, .maxValue = 90, .keys = "1,5{Enter}",
     .shown = "1.5", .allSelected = true, .commits = {1.5}},
    {.what = "large values in exponent form", .keys = "1000000000000000000{Enter}", .shown = "1E18",
     .allSelected = true, .commits = {1e18}},
    {.what = "small values in exponent form", .keys = "0.000001{Enter}", .shown = "1E-6", .allSelected = true,
     .commits = {1e-6}},
    {.what = "clipboard and control keys do nothing", .start = 5, .keys = "{CtrlV}{ShiftIns}{CtrlA}{CtrlZ}",
     .shown = "5", .allSelected = true},
    {.what = "Esc brings back the value, all selected", .precision = 1, .maxValue = 255, .start = 5,
     .keys = "42{Esc}", .shown = "5", .allSelected = true},
    {.what = "leaving without Enter brings back the value", .precision = 1, .maxValue = 255, .start = 5,
     .keys = "42{Tab}", .shown = "5", .allSelected = false},
    {.what = "leaving without validation keeps the typed value", .precision = 1, .maxValue = 10,
     .validation = false, .start = 5, .keys = "42{Tab}", .shown = "42", .allSelected = false},
};

TEST_P(KuvNumEditTest, TypedKeysGiveWhatTheUserSeesAndTheHandlerReads) {
    // The clipboard holds digits, so any paste that got through would show in the text.
    QGuiApplication::clipboard()->setText(QStringLiteral("123"));
    for (const TEditCase& c : kEditCases) {
        SCOPED_TRACE(c.what);
        TControlHost host;
        auto* edit = host.Add(new TKuvNumEdit);
        edit->SetPrecision(c.precision);
        edit->SetMaxValue(c.maxValue);
        edit->SetMinValue(c.minValue);
        edit->SetDisableLimit(c.disableLimit);
        edit->SetValidation(c.validation);
        // All the properties are set before the host opens, with the start value last.
        edit->SetDouble(c.start);
        std::vector<double> commits;
        QObject::connect(edit, &TKuvNumEdit::Committed, [&] { commits.push_back(edit->GetDouble()); });
        host.Open();
        edit->setFocus(Qt::TabFocusReason);

        Type(&host, c.keys);

        EXPECT_EQ(edit->text(), Local(c.shown));
        // Compares the selection with the whole text; after Enter or Esc the whole text is
        // selected again.
        EXPECT_EQ(edit->selectedText() == edit->text(), c.allSelected) << edit->selectedText().toStdString();
        ASSERT_EQ(commits.size(), c.commits.size());
        // EXPECT_NEAR is used because the committed values pass through floating-point rounding to
        // the step.
        for (size_t i = 0; i < commits.size(); ++i) EXPECT_NEAR(commits[i], c.commits[i], 1e-9) << i;
        // Enter stays in the control; Esc goes on to the window.
        EXPECT_EQ(host.buttonClicks, 0);
        // Exactly one Esc reaches the window in cases whose keys contain it; Enter never does.
        EXPECT_EQ(host.escapes, std::string(c.keys).find("{Esc}") != std::string::npos ? 1 : 0);
    }
}

TEST_P(KuvNumEditTest, NumbersInTheGeneralFormat) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1 * 3, "0.3"},        {2.5, "2.5"},    {-1234.5, "-1234.5"},     {-0.0, "0"},
        {123456789012345, "123456789012345"},      {1e15, "1E15"},           {1e300, "1E300"},
        {0.00001, "0.00001"},    {0.000001, "1E-6"}, {-1.5e-7, "-1.5E-7"}, {1.0 / 3, "0.333333333333333"},
    };
    for (const auto& c : cases) EXPECT_EQ(TKuvNumEdit::FormatNumber(c.value), Local(c.text)) << c.text;

    TKuvNumEdit edit;
    // Both limits start at zero.
    EXPECT_EQ(edit.LimitsText(), QStringLiteral("[0 - 0]"));
    // The maximum is set before the minimum, because a minimum above the current maximum of 0 is
    // refused, as the limits test shows.
    edit.setProperty("MaxValue", 90.0);  // a window definition's order
    edit.setProperty("MinValue", 0.1);
    EXPECT_EQ(edit.LimitsText(), Local("[0.1 - 90]"));
}

TEST_P(KuvNumEditTest, GetIntFallsBackToTheConfirmedValueCutTowardZero) {
    const struct {
        double confirmed;
        const char* text;
        int result;
    } cases[] = {
        {5.7, "12", 12}, {5.7, "-3", -3}, {5.7, "", 5},          {5.7, "-", 5},
        {-5.7, "", -5},  {5.7, "1.5", 5}, {1e12, "x", INT_MAX}, {-1e12, "x", INT_MIN},
    };
    // Empty, lone-minus or unreadable text falls back to the confirmed value cut toward zero: 5.7
    // gives 5 and -5.7 gives -5. "1.5" also gives 5. 1e12 and -1e12 clamp to INT_MAX and INT_MIN.
    for (const auto& c : cases) {
        TKuvNumEdit edit;
        edit.SetDouble(c.confirmed);
        edit.setText(Local(c.text));
        EXPECT_EQ(edit.GetInt(), c.result) << c.confirmed << " '" << c.text << "'";
    }
}

// Each test runs once per locale, named by QLocale::name(), for example en_US and it_IT.
INSTANTIATE_TEST_SUITE_P(Locales, KuvNumEditTest,
                         ::testing::Values(QLocale(QLocale::English, QLocale::UnitedStates),
                                           QLocale(QLocale::Italian, QLocale::Italy)),
                         [](const auto& locale) { return locale.param.name().toStdString(); });

TEST(KuvNumEditLimits, ANewLimitThatWouldCrossTheOtherIsRefused) {
    EnsureApplication();
    TKuvNumEdit edit;
    edit.SetMinValue(1);  // the maximum is still 0
    EXPECT_EQ(edit.MinValue(), 0);
    edit.SetMaxValue(10);
    edit.SetMinValue(1);
    // 0.5 is below the minimum 1, and 20 is above the maximum 10, so both are refused.
    edit.SetMaxValue(0.5);
    edit.SetMinValue(20);
    EXPECT_EQ(edit.GetLimit(TKuvNumEdit::kMaxLimit), 10);
    EXPECT_EQ(edit.GetLimit(TKuvNumEdit::kMinLimit), 1);
    EXPECT_EQ(edit.GetLimit(7), 1);  // any other index: the minimum
}

TEST(KuvNumEditEnter, EnteringReRoundsWhatSetIntShowedAsItIs) {
    EnsureApplication();
    const struct {
        double precision;
        const char* entered;
    } cases[] = {{0.1, "7"}, {5, "5"}};
    for (const auto& c : cases) {
        TControlHost host;
        auto* edit = host.Add(new TKuvNumEdit);
        edit->SetPrecision(c.precision);
        // SetInt shows 7 as it is, whatever the step. Entering the control re-rounds it: with step
        // 0.1 it stays "7", and with step 5 it becomes "5", since 7/5 = 1.4 rounds to 1.
        edit->SetInt(7);
        EXPECT_EQ(edit->text(), QStringLiteral("7"));
        host.Open();
        edit->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.entered)) << c.precision;
    }
}

// The window shows "Premere ENTER per confermare" between entering and
// leaving: a message box from the handler is neither.
TEST(KuvNumEditFocus, EnteredAndExitedOnlyWhenTheUserMovesBetweenControls) {
    EnsureApplication();
    TControlHost host;
    auto* edit = host.Add(new TKuvNumEdit);
    int entered = 0, exited = 0;
    QObject::connect(edit, &TKuvNumEdit::Entered, [&] { ++entered; });
    QObject::connect(edit, &TKuvNumEdit::Exited, [&] { ++exited; });
    // The handler opens a modal box that closes itself at once. Focus moves to the box and back,
    // which must count neither as leaving nor as entering.
    QObject::connect(edit, &TKuvNumEdit::Committed, [&] {
        QMessageBox box(&host);
        // Queued with the box as context, so accept runs inside the loop that exec starts.
        QTimer::singleShot(0, &box, &QDialog::accept);
        box.exec();
    });
    host.Open();
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(entered, 1);
    Type(&host, "5{Enter}");
    host.Open();  // the window system activates the window again once the box is gone
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(exited, 0);
    Type(&host, "{Tab}");
    EXPECT_EQ(exited, 1);
    // Tab after the commit keeps the committed 5 and counts as one exit.
    EXPECT_EQ(edit->text(), QStringLiteral("5"));
}

}  // namespace
}  // namespace kuv::test
