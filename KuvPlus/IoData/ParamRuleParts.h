// The pieces the editor's page tables are made of: check boxes on option
// bits, sub-model conditions, whole numbers of a confirmed value.
#pragma once

#include "KuvPlus/IoData/ParamRules.h"
#include "KuvPlus/IoData/StreamDati.h"

namespace kuv {

// The tables of the pages (ParamPage*.cpp), in page order.
TParamPage ParamPageGeneral();
TParamPage ParamPageRadar();
TParamPage ParamPageSignal();
TParamPage ParamPageEngineBlock();
TParamPage ParamPageInOut();
TParamPage ParamPageVari();
TParamPage ParamPageDiagnosis();

// A confirmed value as the whole number an element takes: cut toward zero,
// held to the range of int.
int WholeValue(double value);

// Sub-model conditions (3 KUV40.3, 4 KUV40.RIC, 5 KUV40.5, 6 KUV40.5NL,
// 7 KUV40.7).
inline bool AboveSubModel3(const TStreamDati& data, int = 0) { return data.GetSubModel() > 3; }
inline bool SubModel6(const TStreamDati& data, int = 0) { return data.GetSubModel() == 6; }
inline bool NotSubModel6(const TStreamDati& data, int = 0) { return data.GetSubModel() != 6; }

// A check box on one option bit, through a bit test and bit set accessor
// pair of the data module. Inverted: checked while the bit is clear.
template <auto Test, auto Set, int Mask, bool Inverted = false>
struct TOptionBit {
    static double Show(const TStreamDati& data, int) { return (data.*Test)(Mask) != Inverted ? 1 : 0; }
    static bool Write(TStreamDati& data, int, double checked) { return (data.*Set)(Mask, (checked != 0) != Inverted); }
};

// A check box on two option bits set together: checked only when both are
// set (inverted: when neither is); a click writes the first bit, then the
// second.
template <auto Test, auto Set, int First, int Second, bool Inverted = false>
struct TOptionBitPair {
    static double Show(const TStreamDati& data, int) {
        const bool first = (data.*Test)(First), second = (data.*Test)(Second);
        return (Inverted ? (!first && !second) : (first && second)) ? 1 : 0;
    }
    static bool Write(TStreamDati& data, int, double checked) {
        const bool on = (checked != 0) != Inverted;
        return (data.*Set)(First, on) && (data.*Set)(Second, on);
    }
};

template <typename Bit>
constexpr TParamRule CheckRule(const char* name, bool (*visible)(const TStreamDati&, int) = nullptr,
                               bool (*enabled)(const TStreamDati&, int) = nullptr) {
    return {.name = name,
            .kind = TParamKind::Check,
            .tag = 0,
            .show = &Bit::Show,
            .write = &Bit::Write,
            .visible = visible,
            .enabled = enabled};
}

// The bits of SystemOptions[0] and [1].
template <int Mask, bool Inverted = false>
using TSystemOption0 = TOptionBit<&TStreamDati::TestSystemOption0, &TStreamDati::SetSystemOption0, Mask, Inverted>;
template <int Mask, bool Inverted = false>
using TSystemOption1 = TOptionBit<&TStreamDati::TestSystemOption1, &TStreamDati::SetSystemOption1, Mask, Inverted>;

}  // namespace kuv
