// General page: the unit's service state, the reset to factory values and
// the vehicle configuration tree with its current code and path.
#include "KuvPlus/Config/ConfigRows.h"

namespace kuv::config {

namespace {

constexpr const char* kPage = "TabGeneral";
constexpr TListItem kEcuStatus[] = {{"ComboEcuStatus0", "fuori servizio"}, {"ComboEcuStatus1", "in servizio"}};
constexpr TControlLook kResetButton{.points = kPagePoints, .bold = true};
constexpr TControlLook kCurrentConfig{.points = kPagePoints, .bold = true, .flags = lfSunken | lfFixedText};

constexpr TControlRow kRows[] = {
    LabelRow(kPage, "LabelEcuStatus", 30, 30, "Stato centrale"),
    ListRow(kPage, "ComboEcuStatus", 175, 27, 150, kEcuStatus),
    {.parent = kPage, .kind = TControlKind::PushButton, .name = "ButtonResetEcu", .place = TPlace::At, .x = 449,
     .y = 8, .w = 140, .h = 50, .caption = "Reset to default", .look = &kResetButton},
    LabelRow(kPage, "LabelCarConfig", 30, 75, "Configurazione VETTURA"),
    LabelRow(kPage, "LabelCurrConfig", 16, 105, "DEFAULT", &kCurrentConfig, 573, 24),
    {.parent = kPage, .kind = TControlKind::Tree, .name = "TreeConfig", .place = TPlace::At, .x = 16, .y = 133,
     .w = 573, .h = 260, .look = &kInput},
};

}  // namespace

TPageRows GeneralRows() { return {kRows, {}}; }

}  // namespace kuv::config
