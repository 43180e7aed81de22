// Radar page: the sensor, its anti-masking, sensitivity and working period.
#include "KuvPlus/Config/ConfigRows.h"

namespace kuv::config {

namespace {

// Parent name for every control on the radar page.
constexpr const char* kPage = "TabRadar";
// Three sensitivity items; the names end in 0 to 2 in list order.
constexpr TListItem kSensitivity[] = {
    {"ComboRadarSens0", "bassa"}, {"ComboRadarSens1", "media"}, {"ComboRadarSens2", "alta"}};
// Four period items; the names end in 0 to 3 in list order.
constexpr TListItem kPeriod[] = {{"ComboRadarDaysOff0", "8 giorni"},
                                 {"ComboRadarDaysOff1", "16 giorni"},
                                 {"ComboRadarDaysOff2", "24 giorni"},
                                 {"ComboRadarDaysOff3", "sempre attivo"}};

// Both lists start at x 286. The wrapped label spans 30 to 280 and is 49 high, so it ends just
// before its list, which starts 6 pixels lower at y 150.
constexpr TControlRow kRows[] = {
    CheckRow(kPage, "CheckRadarEnable", 30, 30, "Abilita sensore radar", 550),
    CheckRow(kPage, "CheckRadarEnMask", 30, 72, "Abilita anti-mascheramento radar", 550),
    LabelRow(kPage, "LabelRadarSens", 30, 111, "Sensibilità del radar"),
    ListRow(kPage, "ComboRadarSens", 286, 108, 180, kSensitivity),
    LabelRow(kPage, "LabelRadarDaysOff", 30, 144, "Funzionamento sensore radar dall'inserimento del sistema",
             &kWrappedText, 250, 49),
    ListRow(kPage, "ComboRadarDaysOff", 286, 150, 180, kPeriod),
};

// Only the sensitivity label is paired with its list; the wrapped period label is not.
constexpr TFollowerNames kFollowers[] = {{"LabelRadarSens", "ComboRadarSens"}};

}  // namespace

// Returns the rows and the follower pairs together.
TPageRows RadarRows() { return {kRows, kFollowers}; }

}  // namespace kuv::config
