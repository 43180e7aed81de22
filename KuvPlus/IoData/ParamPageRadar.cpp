// Radar page.
//
//   CheckRadarEnable   bit 0x01 of RadarSettings[0]
//   CheckRadarEnMask   bit 0x02 of RadarSettings[0]; usable while the radar is on
//   ComboRadarSens     RadarSettings[1]: "bassa" 0, "media" 1, "alta" 2;
//                      usable while the radar is on
//   ComboRadarDaysOff  RadarSettings[3]: "8 giorni" 192, "16 giorni" 17,
//                      "24 giorni" 25, "sempre attivo" 0
// Values outside a list's table show as no selection.
#include "KuvPlus/IoData/ParamRuleParts.h"

#include <iterator>

namespace kuv {

namespace {

constexpr int kRadarOn = 0x01;
constexpr int kAntiMasking = 0x02;
constexpr int kSensitivityElement = 1;
constexpr int kPeriodElement = 3;
constexpr int kPeriodCodes[] = {192, 17, 25, 0};

template <int Mask>
using TRadarBit = TOptionBit<&TStreamDati::TestRadarBit, &TStreamDati::SetRadarBit, Mask>;

bool RadarOn(const TStreamDati& data, int) { return data.TestRadarBit(kRadarOn); }

double ShowSensitivity(const TStreamDati& data, int) {
    const int value = data.GetRadarValue(kSensitivityElement);
    return value >= 0 && value <= 2 ? value : -1;
}
// No selection writes the middle sensitivity.
bool WriteSensitivity(TStreamDati& data, int, double item) {
    const int i = WholeValue(item);
    return data.SetRadarValue(kSensitivityElement, i == 0 || i == 2 ? i : 1);
}

double ShowPeriod(const TStreamDati& data, int) {
    const int value = data.GetRadarValue(kPeriodElement);
    for (int i = 0; i < int(std::size(kPeriodCodes)); ++i)
        if (kPeriodCodes[i] == value) return i;
    return -1;
}
// No selection writes nothing.
bool WritePeriod(TStreamDati& data, int, double item) {
    const int i = WholeValue(item);
    if (i < 0 || i >= int(std::size(kPeriodCodes))) return true;
    return data.SetRadarValue(kPeriodElement, kPeriodCodes[i]);
}

constexpr TParamRule kRules[] = {
    CheckRule<TRadarBit<kRadarOn>>("CheckRadarEnable"),
    CheckRule<TRadarBit<kAntiMasking>>("CheckRadarEnMask", nullptr, RadarOn),
    {.name = "ComboRadarSens", .kind = TParamKind::List, .tag = 0, .show = ShowSensitivity,
     .write = WriteSensitivity, .enabled = RadarOn, .items = 3},
    {.name = "ComboRadarDaysOff", .kind = TParamKind::List, .tag = 0, .show = ShowPeriod, .write = WritePeriod,
     .items = int(std::size(kPeriodCodes))},
};

}  // namespace

TParamPage ParamPageRadar() { return {"TabRadar", kRules}; }

}  // namespace kuv
