// Signalling page: alarm cycles, pre-alarm, blinkers, buzzer and sirens.
#include "KuvPlus/Config/ConfigRows.h"

namespace kuv::config {

namespace {

// Parent name for every control on the signalling page.
constexpr const char* kPage = "TabSignal";
// Three blinker command items; the names end in 0 to 2 in list order.
constexpr TListItem kBlinker[] = {{"ComboBlinkerType0", "blinker impulso"},
                                  {"ComboBlinkerType1", "blinker continuo"},
                                  {"ComboBlinkerType2", "con relè 2 canali"}};
// Small fixed text, used for the note under the alarm-output buzzer check.
constexpr TControlLook kNote{.points = 8, .flags = lfFixedText};

// The two buzzer checks share y 311: the first is 280 wide from x 30, ending at 310; the second
// starts at 320 and is 270 wide. The note label at 337, 336 sits under the second check. Edits
// start at x 320, except the buzzer volume edit at 213, and every unit label sits 70 to the right
// of its edit.
constexpr TControlRow kRows[] = {
    LabelRow(kPage, "LabelNumCicliAll", 30, 30, "Numero di cicli di allarme da porte"),
    EditRow(kPage, "EditNumCicliAll", 320, 27),
    CheckRow(kPage, "CheckEnablePreAll", 30, 63, "Abilita pre-allarme", 550),
    LabelRow(kPage, "LabelRitPreAll", 30, 89, "Tempo di pre-allarme"),
    EditRow(kPage, "EditRitPreAll1", 320, 86, 1),
    LabelRow(kPage, "LabRitPreAll", 390, 89, "s", &kUnit),
    CheckRow(kPage, "CheckEnableFrecceApCh", 30, 126, "Lampeggio frecce in apertura/chiusura", 550),
    CheckRow(kPage, "CheckCanNoFrApCh", 30, 155, "Lampeggio frecce in apertura/chiusura da CAN", 550, &kPlainText),
    CheckRow(kPage, "CheckEnableInsChPorte", 30, 184, "Abilita inserimento alla chiusura porte", 550),
    LabelRow(kPage, "LabelBlinker", 30, 219, "Comando frecce"),
    ListRow(kPage, "ComboBlinkerType", 320, 216, 209, kBlinker),
    CheckRow(kPage, "CheckSirenaBuzzerApCh", 30, 311, "Buzzer in apertura/chiusura", 280),
    CheckRow(kPage, "CheckSirenaHrnCBuzzEnable", 320, 311, "Buzzer su uscita di allarme", 270),
    LabelRow(kPage, "LabelSirenaHrnCBuzzEnable", 337, 336, "(HRN-A - HRN-C)", &kNote),
    LabelRow(kPage, "LabelSirenaVolumeBuzzer", 30, 338, "Volume buzzer", &kText, 0, 0, "LabelSirVolBuzzer"),
    EditRow(kPage, "EditSirenaVolumeBuzzer", 213, 335),
    CheckRow(kPage, "CheckSirenaHrnD", 30, 374, "Abilita HRN-D", 550),
    CheckRow(kPage, "CheckSirenaHrnDCheckConn", 29, 403, "Abilita Antijammer HRN-D", 550),
};

// Pairs the pre-alarm caption and unit labels with the pre-alarm edit, the note with the
// alarm-output buzzer check, and the volume label with its edit.
constexpr TFollowerNames kFollowers[] = {
    {"LabelRitPreAll", "EditRitPreAll1"},
    {"LabRitPreAll", "EditRitPreAll1"},
    {"LabelSirenaHrnCBuzzEnable", "CheckSirenaHrnCBuzzEnable"},
    {"LabelSirenaVolumeBuzzer", "EditSirenaVolumeBuzzer"},
};

}  // namespace

// Returns the rows and the follower pairs together.
TPageRows SignalRows() { return {kRows, kFollowers}; }

}  // namespace kuv::config
