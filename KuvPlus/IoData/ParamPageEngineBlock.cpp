// Engine block page; shown for sub-models above 3.
//
//   CheckEnableAutoInsBM      bit 0x1000 of SystemOptions[0]
//   CheckAutoInsBMIstantaneo  bit 0x01 of EngineBlockSettings[0], inverted
//                             (checked: the block waits for the delay);
//                             usable while the automatic block is on
//   EditAutoInsBMTimeRit      EngineBlockSettings[1] (low 8 bits), 1..10 min;
//                             usable while the delay box is checked and usable
//   CheckDisableAlarmLock     bit 0x0010 of SystemOptions[1]
//   CheckEnableLockTAG        bit 0x2000 of SystemOptions[0]
//   CheckEnableWaitTAG        bit 0x4000 of SystemOptions[0]
//   EditDelayFindTrx5NL       TransponderSettings[1] (low 8 bits), 0..255 min; sub-model 6
//   CheckEnableInvReleBmNL    bit 0x0100 of SystemOptions[1]; sub-model 6
#include "KuvPlus/IoData/ParamRuleParts.h"

namespace kuv {

namespace {

constexpr int kAutoBlock = 0x1000;
constexpr int kBlockAtOnce = 0x01;
constexpr int kNoAlarmFromKeyWhenBlocked = 0x0010;
constexpr int kStartWithTag = 0x2000, kDisarmWithTag = 0x4000;
constexpr int kRelayAlwaysPowered = 0x0100;
constexpr int kDelayElement = 1;
constexpr int kTransponderDelayElement = 1;

using TBlockDelayed = TOptionBit<&TStreamDati::TestEngineBlockBit, &TStreamDati::SetEngineBlockBit, kBlockAtOnce,
                                 true>;

bool PageShown(const TStreamDati& data) { return AboveSubModel3(data); }
bool AutoBlockOn(const TStreamDati& data, int) { return data.TestSystemOption0(kAutoBlock); }
bool DelayUsable(const TStreamDati& data, int tag) {
    return AutoBlockOn(data, tag) && TBlockDelayed::Show(data, tag) != 0;
}

double ShowDelay(const TStreamDati& data, int) { return data.GetEngineBlockValue(kDelayElement) & 0xFF; }
bool WriteDelay(TStreamDati& data, int, double value) {
    return data.SetEngineBlockValue(kDelayElement, WholeValue(value));
}

double ShowTransponderDelay(const TStreamDati& data, int) {
    return data.GetTransponderValue(kTransponderDelayElement) & 0xFF;
}
bool WriteTransponderDelay(TStreamDati& data, int, double value) {
    return data.SetTransponderValue(kTransponderDelayElement, WholeValue(value));
}

constexpr TParamRule kRules[] = {
    CheckRule<TSystemOption0<kAutoBlock>>("CheckEnableAutoInsBM"),
    CheckRule<TBlockDelayed>("CheckAutoInsBMIstantaneo", nullptr, AutoBlockOn),
    {.name = "EditAutoInsBMTimeRit", .kind = TParamKind::Number, .tag = 0, .show = ShowDelay, .write = WriteDelay,
     .enabled = DelayUsable, .number = {1, 10, 1}},
    CheckRule<TSystemOption1<kNoAlarmFromKeyWhenBlocked>>("CheckDisableAlarmLock"),
    CheckRule<TSystemOption0<kStartWithTag>>("CheckEnableLockTAG"),
    CheckRule<TSystemOption0<kDisarmWithTag>>("CheckEnableWaitTAG"),
    {.name = "EditDelayFindTrx5NL", .kind = TParamKind::Number, .tag = 0, .show = ShowTransponderDelay,
     .write = WriteTransponderDelay, .visible = SubModel6, .number = {1, 255, 0}},
    CheckRule<TSystemOption1<kRelayAlwaysPowered>>("CheckEnableInvReleBmNL", SubModel6),
};

}  // namespace

TParamPage ParamPageEngineBlock() { return {"TabBloccoMotore", kRules, PageShown}; }

}  // namespace kuv
