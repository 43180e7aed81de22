// Diagnostics page: the unit's event counters, read only, in two columns of
// a label and a framed value each.
#include "KuvPlus/Config/ConfigRows.h"

namespace kuv::config {

namespace {

// Parent name given to every label and value box on this page.
constexpr const char* kPage = "TabDiagnosis";
// Rows are placed at y = kTop + row * kRowStep, so row 0 sits at 30 and row 10 (the last left row)
// at 30 + 10 * 29 = 320.
constexpr int kTop = 30, kRowStep = 29;
// Left value boxes span 245 to 303 and right ones 515 to 573, so a right label starting at 310
// begins just past the end of the left box.
constexpr int kLeftValue = 245, kRightValue = 515, kValueWidth = 58;
constexpr int kCounterHeight = 27;
constexpr TControlLook kCounterLabel{.points = 9, .align = Qt::AlignRight | Qt::AlignVCenter};
// Value boxes carry no caption; the framed, centred look is what sets them apart from the labels.
constexpr TControlLook kCounterValue{.points = kPagePoints, .align = Qt::AlignCenter, .flags = lfFramed};

// Counter `label` and its value box in row `row` of the left or right
// column.
constexpr TControlRow CounterLabel(const char* name, const char* caption, int row, bool right) {
    // The label runs from its column start to 6 pixels before its value box: the left one is 245 -
    // 6 - 10 = 229 wide, the right one 515 - 6 - 310 = 199.
    const int x = right ? 310 : 10;
    return LabelRow(kPage, name, x, kTop + row * kRowStep, caption, &kCounterLabel,
                    (right ? kRightValue : kLeftValue) - 6 - x, kCounterHeight);
}
// Uses the same row formula as CounterLabel, so a counter's value box lines up with its label.
constexpr TControlRow CounterValue(const char* name, int row, bool right) {
    return {.parent = kPage, .kind = TControlKind::Label, .name = name, .place = TPlace::At,
            .x = right ? kRightValue : kLeftValue, .y = kTop + row * kRowStep, .w = kValueWidth,
            .h = kCounterHeight, .look = &kCounterValue};
}

// Pastes the counter number into both control names, so counter 4 yields "LabelEventCnt4" and
// "EditEventCnt4". The number is only a name suffix, independent of row and column: counter 4 sits
// in right row 2, and there is no counter 11.
#define KUV_COUNTER(n, caption, row, right) \
    CounterLabel("LabelEventCnt" #n, caption, row, right), CounterValue("EditEventCnt" #n, row, right)
// Holds 11 left counters in rows 0 to 10 and 7 right counters in rows 0 to 6; each macro use adds
// two entries, 36 in all.
constexpr TControlRow kRows[] = {
    KUV_COUNTER(0, "n. ecu supply +30 ON", 0, false),
    KUV_COUNTER(1, "n. starts +15 ON", 1, false),
    KUV_COUNTER(2, "n. insertions", 2, false),
    KUV_COUNTER(3, "n. all +15", 3, false),
    KUV_COUNTER(5, "n. all IN2", 4, false),
    KUV_COUNTER(6, "n. all IN1", 5, false),
    KUV_COUNTER(7, "n. all radar", 6, false),
    KUV_COUNTER(8, "n. all blinding", 7, false),
    KUV_COUNTER(9, "n. all wireless sensors", 8, false),
    KUV_COUNTER(10, "n. all excl. wireless sensors", 9, false),
    KUV_COUNTER(12, "n. all gas sensors", 10, false),
    KUV_COUNTER(13, "n. all wires cut", 0, true),
    KUV_COUNTER(14, "n. all hood hrn-d", 1, true),
    KUV_COUNTER(4, "n. all doors CAN", 2, true),
    KUV_COUNTER(15, "n. all trunk CAN", 3, true),
    KUV_COUNTER(16, "n. all hood CAN", 4, true),
    KUV_COUNTER(17, "n. all +15 CAN", 5, true),
    KUV_COUNTER(18, "n. starts +15 CAN", 6, true),
};
#undef KUV_COUNTER

// Pairs the label and value names of counters 5, 9, 10, 12, 13 and 14; each name matches an entry
// built in kRows.
constexpr TFollowerNames kFollowers[] = {
    {"LabelEventCnt5", "EditEventCnt5"},   {"LabelEventCnt9", "EditEventCnt9"},
    {"LabelEventCnt10", "EditEventCnt10"}, {"LabelEventCnt12", "EditEventCnt12"},
    {"LabelEventCnt13", "EditEventCnt13"}, {"LabelEventCnt14", "EditEventCnt14"},
};

}  // namespace

// Returns the rows and the follower pairs together.
TPageRows DiagnosisRows() { return {kRows, kFollowers}; }

}  // namespace kuv::config
