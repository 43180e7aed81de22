// Engine block page: automatic engine block, its delay, the electronic key
// and the transponder options.
#include "KuvPlus/Config/ConfigRows.h"

namespace kuv::config {

namespace {

// Parent name for every control on the engine block page.
constexpr const char* kPage = "TabBloccoMotore";

// Checks start at x 30 with a width of 550. Each edit sits 3 pixels above its label's y (102
// against 105), with its unit label 70 pixels to the right. The TRX5 label wraps in a 440 by 44
// box ending at 470, just before its edit at 480.
constexpr TControlRow kRows[] = {
    CheckRow(kPage, "CheckEnableAutoInsBM", 30, 30, "Abilita inserimento automatico blocco motore", 550),
    CheckRow(kPage, "CheckAutoInsBMIstantaneo", 30, 72, "Inserimento ritardato del blocco motore", 550, &kText,
             "CheckAutoInsBM"),
    LabelRow(kPage, "LabelAutoInsBMTimeRit", 30, 105, "Ritardo inserimento"),
    EditRow(kPage, "EditAutoInsBMTimeRit", 320, 102),
    LabelRow(kPage, "LabAutoInsBMTimeRit", 390, 105, "m", &kUnit),
    CheckRow(kPage, "CheckDisableAlarmLock", 30, 150, "Disattiva allarme da chiave quadro se auto in blocco", 550),
    CheckRow(kPage, "CheckEnableLockTAG", 30, 192, "Avviamento motore vincolato alla chiave elettronica", 550),
    CheckRow(kPage, "CheckEnableWaitTAG", 30, 222, "Disinserimento allarme vincolato alla chiave elettronica", 550),
    LabelRow(kPage, "LabelDelayFindTrx5NL", 30, 276, "Ritardo nella ricerca TRX5 all'attivazione del blocco motore",
             &kWrappedText, 440, 44),
    EditRow(kPage, "EditDelayFindTrx5NL", 480, 281),
    LabelRow(kPage, "LabDelayFindTrx5NL", 550, 284, "m", &kUnit),
    CheckRow(kPage, "CheckEnableInvReleBmNL", 30, 326, "Relè blocco motore sempre alimentato", 550),
};

// Both delays follow the same pattern: the caption label and the unit label are each paired with
// the one edit they describe.
constexpr TFollowerNames kFollowers[] = {
    {"LabelAutoInsBMTimeRit", "EditAutoInsBMTimeRit"},
    {"LabAutoInsBMTimeRit", "EditAutoInsBMTimeRit"},
    {"LabelDelayFindTrx5NL", "EditDelayFindTrx5NL"},
    {"LabDelayFindTrx5NL", "EditDelayFindTrx5NL"},
};

}  // namespace

// Returns the rows and the follower pairs together.
TPageRows EngineBlockRows() { return {kRows, kFollowers}; }

}  // namespace kuv::config
