// IN/OUT page: the two wired inputs and four wired outputs, each channel in
// a grey frame with its name above its lists. Channels from left to right:
// IN1, IN2 on top; OUT3, OUT4, OUT1, OUT2 below. The option lists of an
// output lie on top of each other; at most one shows.
#include "KuvPlus/Config/ConfigRows.h"

namespace kuv::config {

namespace {

// Parent name for every frame, label and list on the IN/OUT page.
constexpr const char* kPage = "TabInOut";
// Input lists are 130 wide inside a 140 frame. Output lists are 114 wide inside a 120 frame,
// leaving 3 pixels on each side.
constexpr int kInputList = 130, kOutputList = 114, kOutputFrame = 120;

// Five contact types; the item names end in 0 to 4 in list order.
constexpr TListItem kContact[] = {{"ComboInstTypeIn0", "disabilitato"},
                                  {"ComboInstTypeIn1", "NA negativo"},
                                  {"ComboInstTypeIn2", "NA positivo"},
                                  {"ComboInstTypeIn3", "NC negativo"},
                                  {"ComboInstTypeIn4", "NC positivo"}};
constexpr TListItem kDelay[] = {{"ComboInstRitIn0", "istantaneo"}, {"ComboInstRitIn1", "ritardato"}};
constexpr TListItem kFilter[] = {{"ComboInstFilterIn0", "filtro corto"}, {"ComboInstFilterIn1", "filtro lungo"}};
// Item names do not follow list order: Out5 and Out6 come before Out3 and Out4, so a row's
// position differs from its name suffix from the fourth item on.
constexpr TListItem kFunction[] = {{"ComboInstTypeOut0", "disable"},     {"ComboInstTypeOut1", "chiusura"},
                                   {"ComboInstTypeOut2", "apertura"},    {"ComboInstTypeOut5", "ch.specchi"},
                                   {"ComboInstTypeOut6", "ap.specchi"},  {"ComboInstTypeOut3", "allarme"},
                                   {"ComboInstTypeOut4", "stato"}};
// This list, kAlarm and kState share one spot at y 299 in each output frame.
constexpr TListItem kPulses[] = {{"ComboInstChiudiOut0", "1 impulso"}, {"ComboInstChiudiOut1", "2 impulsi"}};
constexpr TListItem kAlarm[] = {{"ComboInstAllarmeOut0", "intermitt."}, {"ComboInstAllarmeOut1", "continuo"}};
constexpr TListItem kState[] = {{"ComboInstStatoOut0", "fisso"}, {"ComboInstStatoOut1", "temporiz."}};

// A Qt style sheet draws a 2-pixel grey border with rounded corners of radius 6.
constexpr TControlLook kFrame{.style = "border: 2px solid #808080; border-radius: 6px;"};
// Channel titles use fixed, bold, centred text.
constexpr TControlLook kChannel{.points = 11, .bold = true, .align = Qt::AlignCenter, .flags = lfFixedText};
constexpr TControlLook kExcludable{.points = 8};
constexpr TControlLook kOutputText{.points = 8.5};

// Output frames start 3 pixels left of their lists and are 120 wide. For OUT3 at 128 the frame
// covers 125 to 245, and OUT4's frame starts at 245, so the four frames touch. IN1's frame covers
// 175 to 315; its middle, 245, is that OUT3/OUT4 border. IN2 covers 415 to 555, centred on 485,
// where OUT1 and OUT2 meet.
constexpr TControlRow Frame(const char* name, int x, int y, int w, int h) {
    return {.parent = kPage, .kind = TControlKind::Panel, .name = name, .place = TPlace::At, .x = x, .y = y, .w = w,
            .h = h, .look = &kFrame};
}
// The title is a 26-pixel-high label. Callers inset it 2 pixels from the frame on each side: 136
// in a 140 frame, 116 in a 120 frame.
constexpr TControlRow Channel(const char* name, const char* caption, int x, int y, int w) {
    return LabelRow(kPage, name, x, y, caption, &kChannel, w, 26);
}

// Outputs in four frames across the page, each input above the middle of
// two outputs; the lists are as wide as the longest item needs in every
// language, also on a small screen.
constexpr TControlRow kRows[] = {
    LabelRow(kPage, "LabelInstInType", 30, 41, "IN type"),
    Frame("ShapeIn0", 175, 31, 140, 166),
    Channel("StaticTextIn0", "IN1", 177, 37, 136),
    ListRow(kPage, "ComboInstTypeIn0", 180, 69, kInputList, kContact, 0),
    ListRow(kPage, "ComboInstRitIn0", 180, 99, kInputList, kDelay, 0),
    EditRow(kPage, "EditInstDelayIn0", 180, 129, 0),
    LabelRow(kPage, "LabInstDelayIn0", 245, 132, "s", &kUnit),
    ListRow(kPage, "ComboInstFilterIn0", 180, 159, kInputList, kFilter, 0),
    Frame("ShapeIn1", 415, 31, 140, 166),
    Channel("StaticTextIn1", "IN2", 417, 37, 136),
    ListRow(kPage, "ComboInstTypeIn1", 420, 69, kInputList, kContact, 1),
    ListRow(kPage, "ComboInstRitIn1", 420, 99, kInputList, kDelay, 1),
    EditRow(kPage, "EditInstDelayIn1", 420, 129, 1),
    LabelRow(kPage, "LabInstDelayIn1", 485, 132, "s", &kUnit),
    ListRow(kPage, "ComboInstFilterIn1", 420, 159, kInputList, kFilter, 1),

    LabelRow(kPage, "LabelInstTypeOut", 30, 242, "OUT type"),
#define KUV_OUTPUT(row, number, x)                                                                                \
    Frame("ShapeOut" #row, x - 3, 231, kOutputFrame, 166),                                                        \
        Channel("StaticTextOut" #row, "OUT" #number, x - 1, 237, kOutputFrame - 4),                               \
        ListRow(kPage, "ComboInstTypeOut" #row, x, 269, kOutputList, kFunction, row, &kOutputText),               \
        ListRow(kPage, "ComboInstChiudiOut" #row, x, 299, kOutputList, kPulses, row, &kOutputText),               \
        ListRow(kPage, "ComboInstAllarmeOut" #row, x, 299, kOutputList, kAlarm, row, &kOutputText),               \
        ListRow(kPage, "ComboInstStatoOut" #row, x, 299, kOutputList, kState, row, &kOutputText),                 \
        CheckRow(kPage, "CheckInstExcludedOut" #row, x, 334, "escludibile", kOutputList, &kExcludable,            \
                 "CheckInstExcludedOut0"),                                                                         \
        EditRow(kPage, "EditInstTempoOut" #row, x, 360, row), LabelRow(kPage, "LabInstTempoOut" #row, x + 65, 363, "s", &kUnit)
    KUV_OUTPUT(2, 3, 128),
    KUV_OUTPUT(3, 4, 248),
    KUV_OUTPUT(0, 1, 368),
    KUV_OUTPUT(1, 2, 488),
#undef KUV_OUTPUT
};

// Only IN2's frame and title, and those of OUT1 and OUT2 (rows 0 and 1), are paired with their
// channel's type list. IN1, OUT3 and OUT4 frames are not paired. Every unit label is paired with
// its own edit.
constexpr TFollowerNames kFollowers[] = {
    {"ShapeIn1", "ComboInstTypeIn1"},           {"StaticTextIn1", "ComboInstTypeIn1"},
    {"LabInstDelayIn0", "EditInstDelayIn0"},    {"LabInstDelayIn1", "EditInstDelayIn1"},
    {"ShapeOut0", "ComboInstTypeOut0"},         {"StaticTextOut0", "ComboInstTypeOut0"},
    {"ShapeOut1", "ComboInstTypeOut1"},         {"StaticTextOut1", "ComboInstTypeOut1"},
    {"LabInstTempoOut0", "EditInstTempoOut0"},  {"LabInstTempoOut1", "EditInstTempoOut1"},
    {"LabInstTempoOut2", "EditInstTempoOut2"},  {"LabInstTempoOut3", "EditInstTempoOut3"},
};

}  // namespace

// Returns the rows and the follower pairs together.
TPageRows InOutRows() { return {kRows, kFollowers}; }

}  // namespace kuv::config
