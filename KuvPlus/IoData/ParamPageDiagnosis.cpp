// Diagnostics page: the unit's event counters (EventCounters, 16-bit
// elements), shown only. A counter never written holds 65535 and shows 0.
// Counters 5, 9, 10, 12, 13 and 14 exist for sub-models from 4 on; 11 and
// 19 to 23 are not shown.
#include "KuvPlus/IoData/ParamRuleParts.h"

namespace kuv {

namespace {

constexpr int kNeverWritten = 0xFFFF;

double ShowCounter(const TStreamDati& data, int element) {
    const int value = data.EventCounters->GetValue(element) & 0xFFFF;
    return value == kNeverWritten ? 0 : value;
}
bool FromSubModel4(const TStreamDati& data, int) { return data.GetSubModel() >= 4; }

constexpr TParamRule Counter(const char* name, int element, bool late = false) {
    return {.name = name, .kind = TParamKind::Counter, .tag = element, .show = ShowCounter,
            .visible = late ? FromSubModel4 : nullptr};
}

// The left column top to bottom, then the right one.
constexpr TParamRule kRules[] = {
    Counter("EditEventCnt0", 0),        Counter("EditEventCnt1", 1),        Counter("EditEventCnt2", 2),
    Counter("EditEventCnt3", 3),        Counter("EditEventCnt5", 5, true),  Counter("EditEventCnt6", 6),
    Counter("EditEventCnt7", 7),        Counter("EditEventCnt8", 8),        Counter("EditEventCnt9", 9, true),
    Counter("EditEventCnt10", 10, true), Counter("EditEventCnt12", 12, true),
    Counter("EditEventCnt13", 13, true), Counter("EditEventCnt14", 14, true), Counter("EditEventCnt4", 4),
    Counter("EditEventCnt15", 15),      Counter("EditEventCnt16", 16),      Counter("EditEventCnt17", 17),
    Counter("EditEventCnt18", 18),
};

}  // namespace

TParamPage ParamPageDiagnosis() { return {"TabDiagnosis", kRules}; }

}  // namespace kuv
