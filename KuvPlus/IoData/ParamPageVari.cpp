// Miscellaneous page: CAN-bus options and accessories.
//
//   CheckEnableP15Can           bit 0x0080 of SystemOptions[0]
//   CheckEnableDoorsCan         bit 0x0200 of SystemOptions[0]
//   CheckDisArmFromCan          bit 0x0004 of SystemOptions[1]
//   CheckDisDisarmFromCan       bit 0x0008 of SystemOptions[1]
//   CheckEnableZumFunction      bit 0x0080 of SystemOptions[1]; every sub-model but 6
//   CheckEnableAccel            bit 0x0020 of SystemOptions[1]; sub-model 6
//   CheckDisableExclAccelRadar  bit 0x0040 of SystemOptions[1]; sub-model 6
//   CheckEnableTRX5             bit 0x8000 of SystemOptions[0]; sub-model 6
#include "KuvPlus/IoData/ParamRuleParts.h"

namespace kuv {

namespace {

constexpr TParamRule kRules[] = {
    CheckRule<TSystemOption0<0x0080>>("CheckEnableP15Can"),
    CheckRule<TSystemOption0<0x0200>>("CheckEnableDoorsCan"),
    CheckRule<TSystemOption1<0x0004>>("CheckDisArmFromCan"),
    CheckRule<TSystemOption1<0x0008>>("CheckDisDisarmFromCan"),
    CheckRule<TSystemOption1<0x0080>>("CheckEnableZumFunction", NotSubModel6),
    CheckRule<TSystemOption1<0x0020>>("CheckEnableAccel", SubModel6),
    CheckRule<TSystemOption1<0x0040>>("CheckDisableExclAccelRadar", SubModel6),
    CheckRule<TSystemOption0<0x8000>>("CheckEnableTRX5", SubModel6),
};

}  // namespace

TParamPage ParamPageVari() { return {"TabVari", kRules}; }

}  // namespace kuv
