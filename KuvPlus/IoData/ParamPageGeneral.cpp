// General page: the unit's service state. (The vehicle configuration tree
// on the same page works on whole groups of items, not through rules.)
//
//   ComboEcuStatus  "fuori servizio", "in servizio"   bit 0x0001 of SystemOptions[0]
#include "KuvPlus/IoData/ParamRuleParts.h"

namespace kuv {

namespace {

constexpr int kInService = 0x0001;

double ShowEcuStatus(const TStreamDati& data, int) { return data.TestSystemOption0(kInService) ? 1 : 0; }
// Any item but "fuori servizio" puts the unit in service.
bool WriteEcuStatus(TStreamDati& data, int, double item) { return data.SetSystemOption0(kInService, item != 0); }

constexpr TParamRule kRules[] = {
    {.name = "ComboEcuStatus", .kind = TParamKind::List, .tag = 0, .show = ShowEcuStatus, .write = WriteEcuStatus,
     .items = 2},
};

}  // namespace

TParamPage ParamPageGeneral() { return {"TabGeneral", kRules}; }

}  // namespace kuv
