// Signalling page: alarm cycles, pre-alarm, blinkers, buzzer and sirens.
//
//   EditNumCicliAll            AlarmCycles (low 8 bits), 1..10
//   CheckEnablePreAll          bit 0x0020 of SystemOptions[0]
//   EditRitPreAll1             PreAlarmTimes[1] (unsigned 16 bits), 1..9 s;
//                              usable while the pre-alarm is on
//   CheckEnableFrecceApCh      bits 0x0004 and 0x0008 of SystemOptions[0] together
//   CheckCanNoFrApCh           bits 0x02 and 0x04 of CanOptions[1], inverted:
//                              checked when neither is set
//   CheckEnableInsChPorte      bit 0x0040 of SystemOptions[0]
//   ComboBlinkerType           bits A 0x01, B 0x02 of BlinkerSettings[0]:
//                              "blinker impulso" A, "blinker continuo" B,
//                              "con relè 2 canali" neither; both: no selection
//   CheckSirenaBuzzerApCh      bits 0x01 and 0x02 of SirenSettings[0] together
//   CheckSirenaHrnCBuzzEnable  bit 0x20 of SirenSettings[0]   } usable while the
//   EditSirenaVolumeBuzzer     SirenSettings[1] (low 8), 1..50 } buzzer is on
//   CheckSirenaHrnD            bit 0x10 of SirenSettings[0]; sub-models above 3
//   CheckSirenaHrnDCheckConn   bit 0x40 of SirenSettings[0]; sub-model 6
#include "KuvPlus/IoData/ParamRuleParts.h"

namespace kuv {

namespace {

constexpr int kPreAlarm = 0x0020;
constexpr int kFlashFirst = 0x0004, kFlashSecond = 0x0008;
constexpr int kArmOnDoors = 0x0040;
constexpr int kNoRemoteFlashFirst = 0x02, kNoRemoteFlashSecond = 0x04;
constexpr int kBlinkerPulse = 0x01, kBlinkerContinuous = 0x02;
constexpr int kBuzzerFirst = 0x01, kBuzzerSecond = 0x02;
constexpr int kHrnD = 0x10, kBuzzerOnAlarmOutput = 0x20, kHrnDAntijammer = 0x40;
constexpr int kPreAlarmElement = 1;
constexpr int kVolumeElement = 1;
enum TBlinkerItem { kPulse, kContinuous, kTwoChannelRelay };

template <int Mask>
using TSirenBit = TOptionBit<&TStreamDati::TestSirenBit, &TStreamDati::SetSirenBit, Mask>;
using TBuzzer = TOptionBitPair<&TStreamDati::TestSirenBit, &TStreamDati::SetSirenBit, kBuzzerFirst, kBuzzerSecond>;
using TFlash = TOptionBitPair<&TStreamDati::TestSystemOption0, &TStreamDati::SetSystemOption0, kFlashFirst,
                              kFlashSecond>;
using TRemoteFlash = TOptionBitPair<&TStreamDati::TestCanOptionBit, &TStreamDati::SetCanOptionBit,
                                    kNoRemoteFlashFirst, kNoRemoteFlashSecond, true>;

bool PreAlarmOn(const TStreamDati& data, int) { return data.TestSystemOption0(kPreAlarm); }
bool BuzzerOn(const TStreamDati& data, int tag) { return TBuzzer::Show(data, tag) != 0; }

double ShowCycles(const TStreamDati& data, int) { return data.GetAlarmCycles() & 0xFF; }
bool WriteCycles(TStreamDati& data, int, double value) { return data.SetAlarmCycles(WholeValue(value)); }

double ShowPreAlarmTime(const TStreamDati& data, int element) { return data.GetPreAlarmTime(element) & 0xFFFF; }
bool WritePreAlarmTime(TStreamDati& data, int element, double value) {
    return data.SetPreAlarmTime(element, WholeValue(value));
}

double ShowBlinker(const TStreamDati& data, int) {
    const bool pulse = data.TestBlinkerBit(kBlinkerPulse), continuous = data.TestBlinkerBit(kBlinkerContinuous);
    if (pulse && !continuous) return kPulse;
    if (!pulse && continuous) return kContinuous;
    if (!pulse && !continuous) return kTwoChannelRelay;
    return -1;
}
// The bit that goes off is written first; no selection writes the pulse.
bool WriteBlinker(TStreamDati& data, int, double item) {
    switch (WholeValue(item)) {
        case kContinuous:
            return data.SetBlinkerBit(kBlinkerPulse, false) && data.SetBlinkerBit(kBlinkerContinuous, true);
        case kTwoChannelRelay:
            return data.SetBlinkerBit(kBlinkerPulse, false) && data.SetBlinkerBit(kBlinkerContinuous, false);
        default:
            return data.SetBlinkerBit(kBlinkerContinuous, false) && data.SetBlinkerBit(kBlinkerPulse, true);
    }
}

double ShowVolume(const TStreamDati& data, int) { return data.GetSirenValue(kVolumeElement) & 0xFF; }
bool WriteVolume(TStreamDati& data, int, double value) {
    return data.SetSirenValue(kVolumeElement, WholeValue(value));
}

constexpr TParamRule kRules[] = {
    {.name = "EditNumCicliAll", .kind = TParamKind::Number, .tag = 0, .show = ShowCycles, .write = WriteCycles,
     .number = {1, 10, 1}},
    CheckRule<TSystemOption0<kPreAlarm>>("CheckEnablePreAll"),
    {.name = "EditRitPreAll1", .kind = TParamKind::Number, .tag = kPreAlarmElement, .show = ShowPreAlarmTime,
     .write = WritePreAlarmTime, .enabled = PreAlarmOn, .number = {1, 9, 1}},
    CheckRule<TFlash>("CheckEnableFrecceApCh"),
    CheckRule<TRemoteFlash>("CheckCanNoFrApCh"),
    CheckRule<TSystemOption0<kArmOnDoors>>("CheckEnableInsChPorte"),
    {.name = "ComboBlinkerType", .kind = TParamKind::List, .tag = 0, .show = ShowBlinker, .write = WriteBlinker,
     .items = 3},
    CheckRule<TBuzzer>("CheckSirenaBuzzerApCh"),
    CheckRule<TSirenBit<kBuzzerOnAlarmOutput>>("CheckSirenaHrnCBuzzEnable", nullptr, BuzzerOn),
    {.name = "EditSirenaVolumeBuzzer", .kind = TParamKind::Number, .tag = 0, .show = ShowVolume,
     .write = WriteVolume, .enabled = BuzzerOn, .number = {1, 50, 1}},
    CheckRule<TSirenBit<kHrnD>>("CheckSirenaHrnD", AboveSubModel3),
    CheckRule<TSirenBit<kHrnDAntijammer>>("CheckSirenaHrnDCheckConn", SubModel6),
};

}  // namespace

TParamPage ParamPageSignal() { return {"TabSignal", kRules}; }

}  // namespace kuv
