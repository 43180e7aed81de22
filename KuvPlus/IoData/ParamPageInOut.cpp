// Inputs and outputs page: the two wired inputs IN1, IN2 (rows 0, 1) and
// the four wired outputs OUT1 to OUT4 (rows 0 to 3). IN2, OUT1 and OUT2
// exist for sub-models above 3. A control's tag is its channel's row.
//
// Input i: mode m = InputSetupTable[i][1], polarity p = InputTable[5+i][2],
// delay InputSetupTable[i][0] in seconds, filter InputTable[5+i][0].
//
//   contact type   "disabilitato" (0,0)  "NA negativo" (7,3)  "NA positivo" (3,1)
//   (m, p)         "NC negativo" (7,1)   "NC positivo" (3,3)
//   delay list     "istantaneo" 0, "ritardato" 30 s; shown for the four contacts
//   delay value    0..100 s; shown while the delay list shows "ritardato"
//   filter         "filtro corto" 100, "filtro lungo" 600
//
// Output r: OutputTable row r, columns 0 trigger code, 1 argument, 2 always
// 0, 3 on-time in time units, 4 flags, 5 pause, 6 pulse count.
//
//   function          col 0  col 1  col 2  col 3  col 4  col 5  col 6  option list
//   "disable"            0      0      0      0      0      0      0  -
//   "chiusura"           8    480      0      8     16      0      1  pulses
//   "apertura"          64      1      0      8     16      0      1  -
//   "ch.specchi"        12    480      0      8     16      0      1  pulses
//   "ap.specchi"        96      1      0      8     16      0      1  -
//   "allarme"          512   1504      0      0     28      0      0  alarm mode
//   "stato"              1    480      0      0     28      0      0  state mode, "escludibile"
//
//   pulses      "1 impulso": col 5 := 0, col 6 := 1; "2 impulsi": 8, 2
//   alarm mode  "intermitt." (flag 0x08 clear): col 3 := 4, flag off, col 5 := 4;
//               "continuo": 0, flag 0x08 on, 0
//   state mode  "fisso" (flags 0x0C not both clear): col 3 := 0, flags 0x0C on,
//               col 6 := 0; "temporiz.": 100, flags off, 1
//   excludable  flag 0x02
//   time        col 3 x OutputTimeUnit ms, in seconds, 0.1..90 s; shown for the
//               four pulse functions and for "temporiz."
#include "KuvPlus/IoData/ParamRuleParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace kuv {

namespace {

// --- inputs ---------------------------------------------------------------------

constexpr int kInputRowOffset = 5;  // InputTable rows of IN1 and IN2
constexpr int kDelayColumn = 0, kModeColumn = 1;
constexpr int kFilterColumn = 0, kPolarityColumn = 2;
constexpr int kDelayedSeconds = 30;
constexpr int kShortFilter = 100, kLongFilter = 600;
struct TContact {
    int mode, polarity;
};
constexpr TContact kContacts[] = {{0, 0}, {7, 3}, {3, 1}, {7, 1}, {3, 3}};

bool InputShown(const TStreamDati& data, int input) { return input == 0 || AboveSubModel3(data); }

double ShowContact(const TStreamDati& data, int input) {
    const TContact now{data.GetInputSetup(input, kModeColumn),
                       data.GetInputValue(kInputRowOffset + input, kPolarityColumn)};
    for (int i = 0; i < int(std::size(kContacts)); ++i)
        if (kContacts[i].mode == now.mode && kContacts[i].polarity == now.polarity) return i;
    return -1;
}
// No selection writes "disabilitato".
bool WriteContact(TStreamDati& data, int input, double item) {
    const int i = WholeValue(item);
    const TContact c = i >= 0 && i < int(std::size(kContacts)) ? kContacts[i] : kContacts[0];
    return data.SetInputSetup(input, kModeColumn, c.mode) &&
           data.SetInputValue(kInputRowOffset + input, kPolarityColumn, c.polarity);
}

bool DelayListShown(const TStreamDati& data, int input) {
    return InputShown(data, input) && ShowContact(data, input) >= 1;
}
double ShowDelayList(const TStreamDati& data, int input) {
    return data.GetInputSetup(input, kDelayColumn) != 0 ? 1 : 0;
}
bool WriteDelayList(TStreamDati& data, int input, double item) {
    return data.SetInputSetup(input, kDelayColumn, item == 0 ? 0 : kDelayedSeconds);
}

bool DelayShown(const TStreamDati& data, int input) {
    return DelayListShown(data, input) && ShowDelayList(data, input) == 1;
}
double ShowDelay(const TStreamDati& data, int input) { return data.GetInputSetup(input, kDelayColumn); }
bool WriteDelay(TStreamDati& data, int input, double seconds) {
    return data.SetInputSetup(input, kDelayColumn, WholeValue(seconds));
}

double ShowFilter(const TStreamDati& data, int input) {
    const int value = data.GetInputValue(kInputRowOffset + input, kFilterColumn);
    return value == kShortFilter ? 0 : value == kLongFilter ? 1 : -1;
}
bool WriteFilter(TStreamDati& data, int input, double item) {
    return data.SetInputValue(kInputRowOffset + input, kFilterColumn, item == 0 ? kShortFilter : kLongFilter);
}

// --- outputs --------------------------------------------------------------------

constexpr int kColumns = 7;  // columns 0 to 6 of a function's pattern
constexpr int kTimeColumn = 3, kPauseColumn = 5, kPulseColumn = 6;  // column 4, the flags: TestOutputFlag
constexpr int kExcludable = 0x02, kContinuous = 0x08, kTimedMask = 0x0C;
enum TFunction { kDisable, kLock, kUnlock, kFoldMirrors, kUnfoldMirrors, kAlarm, kState };
constexpr std::array<int, kColumns> kFunctions[] = {
    {0, 0, 0, 0, 0, 0, 0},          {8, 480, 0, 8, 16, 0, 1},  {64, 1, 0, 8, 16, 0, 1},
    {12, 480, 0, 8, 16, 0, 1},      {96, 1, 0, 8, 16, 0, 1},   {512, 1504, 0, 0, 28, 0, 0},
    {1, 480, 0, 0, 28, 0, 0},
};
constexpr int kMaxTimeUnits = 0xFFFF;

bool OutputShown(const TStreamDati& data, int row) { return row >= 2 || AboveSubModel3(data); }

double ShowFunction(const TStreamDati& data, int row) {
    const int code = data.GetOutputValue(row, 0), argument = data.GetOutputValue(row, 1);
    for (int i = 0; i < int(std::size(kFunctions)); ++i)
        if (kFunctions[i][0] == code && kFunctions[i][1] == argument) return i;
    return -1;
}
int Function(const TStreamDati& data, int row) { return OutputShown(data, row) ? int(ShowFunction(data, row)) : -1; }
// The seven columns one by one, column 0 first; no selection writes zeros.
bool WriteFunction(TStreamDati& data, int row, double item) {
    const int i = WholeValue(item);
    const std::array<int, kColumns>& pattern = i >= 0 && i < int(std::size(kFunctions)) ? kFunctions[i] : kFunctions[0];
    for (int column = 0; column < kColumns; ++column)
        if (!data.SetOutputValue(row, column, pattern[size_t(column)])) return false;
    return true;
}

bool PulsesShown(const TStreamDati& data, int row) {
    const int f = Function(data, row);
    return f == kLock || f == kFoldMirrors;
}
double ShowPulses(const TStreamDati& data, int row) {
    const int pulses = data.GetOutputValue(row, kPulseColumn);
    return pulses == 1 ? 0 : pulses == 2 ? 1 : -1;
}
bool WritePulses(TStreamDati& data, int row, double item) {
    const bool one = item == 0;
    return data.SetOutputValue(row, kPauseColumn, one ? 0 : 8) && data.SetOutputValue(row, kPulseColumn, one ? 1 : 2);
}

bool AlarmShown(const TStreamDati& data, int row) { return Function(data, row) == kAlarm; }
double ShowAlarm(const TStreamDati& data, int row) { return data.TestOutputFlag(row, kContinuous) ? 1 : 0; }
bool WriteAlarm(TStreamDati& data, int row, double item) {
    const bool intermittent = item == 0;
    return data.SetOutputValue(row, kTimeColumn, intermittent ? 4 : 0) &&
           data.SetOutputFlag(row, kContinuous, !intermittent) &&
           data.SetOutputValue(row, kPauseColumn, intermittent ? 4 : 0);
}

bool StateShown(const TStreamDati& data, int row) { return Function(data, row) == kState; }
double ShowState(const TStreamDati& data, int row) { return data.TestOutputFlag(row, kTimedMask) ? 0 : 1; }
bool WriteState(TStreamDati& data, int row, double item) {
    const bool fixed = item == 0;
    return data.SetOutputValue(row, kTimeColumn, fixed ? 0 : 100) && data.SetOutputFlag(row, kTimedMask, fixed) &&
           data.SetOutputValue(row, kPulseColumn, fixed ? 0 : 1);
}

double ShowExcludable(const TStreamDati& data, int row) { return data.TestOutputFlag(row, kExcludable) ? 1 : 0; }
bool WriteExcludable(TStreamDati& data, int row, double checked) {
    return data.SetOutputFlag(row, kExcludable, checked != 0);
}

bool TimeShown(const TStreamDati& data, int row) {
    const int f = Function(data, row);
    return (f >= kLock && f <= kUnfoldMirrors) || (f == kState && ShowState(data, row) == 1);
}
double ShowTime(const TStreamDati& data, int row) {
    return data.GetOutputValue(row, kTimeColumn) * double(data.GetOutputTimeUnit()) / 1000;
}
// Seconds to whole time units, cut toward zero. Without a time unit nothing
// can be written; more units than the column holds give the most it holds.
bool WriteTime(TStreamDati& data, int row, double seconds) {
    const int unitMs = data.GetOutputTimeUnit();
    if (unitMs == 0) return true;
    const double units = std::trunc(seconds * 1000 / unitMs);
    return data.SetOutputValue(row, kTimeColumn, WholeValue(std::clamp(units, 0.0, double(kMaxTimeUnits))));
}

constexpr TParamRule List(const char* name, int tag, double (*show)(const TStreamDati&, int),
                         bool (*write)(TStreamDati&, int, double), bool (*visible)(const TStreamDati&, int),
                         int items) {
    return {.name = name, .kind = TParamKind::List, .tag = tag, .show = show, .write = write, .visible = visible,
            .items = items};
}

// Each channel's controls, top to bottom.
constexpr TParamRule ContactList(const char* name, int input) {
    return List(name, input, ShowContact, WriteContact, InputShown, int(std::size(kContacts)));
}
constexpr TParamRule DelayList(const char* name, int input) {
    return List(name, input, ShowDelayList, WriteDelayList, DelayListShown, 2);
}
constexpr TParamRule DelayEdit(const char* name, int input) {
    return {.name = name, .kind = TParamKind::Number, .tag = input, .show = ShowDelay, .write = WriteDelay,
            .visible = DelayShown, .number = {1, 100, 0}};
}
constexpr TParamRule FilterList(const char* name, int input) {
    return List(name, input, ShowFilter, WriteFilter, InputShown, 2);
}
constexpr TParamRule FunctionList(const char* name, int row) {
    return List(name, row, ShowFunction, WriteFunction, OutputShown, int(std::size(kFunctions)));
}
constexpr TParamRule PulseList(const char* name, int row) {
    return List(name, row, ShowPulses, WritePulses, PulsesShown, 2);
}
constexpr TParamRule AlarmList(const char* name, int row) {
    return List(name, row, ShowAlarm, WriteAlarm, AlarmShown, 2);
}
constexpr TParamRule StateList(const char* name, int row) {
    return List(name, row, ShowState, WriteState, StateShown, 2);
}
constexpr TParamRule ExcludableCheck(const char* name, int row) {
    return {.name = name, .kind = TParamKind::Check, .tag = row, .show = ShowExcludable, .write = WriteExcludable,
            .visible = StateShown};
}
constexpr TParamRule TimeEdit(const char* name, int row) {
    return {.name = name, .kind = TParamKind::Number, .tag = row, .show = ShowTime, .write = WriteTime,
            .visible = TimeShown, .number = {0.1, 90, 0.1}};
}

// Channels from left to right: IN1, IN2; OUT3, OUT4, OUT1, OUT2.
constexpr TParamRule kRules[] = {
    ContactList("ComboInstTypeIn0", 0),     DelayList("ComboInstRitIn0", 0),
    DelayEdit("EditInstDelayIn0", 0),       FilterList("ComboInstFilterIn0", 0),
    ContactList("ComboInstTypeIn1", 1),     DelayList("ComboInstRitIn1", 1),
    DelayEdit("EditInstDelayIn1", 1),       FilterList("ComboInstFilterIn1", 1),

    FunctionList("ComboInstTypeOut2", 2),   PulseList("ComboInstChiudiOut2", 2),
    AlarmList("ComboInstAllarmeOut2", 2),   StateList("ComboInstStatoOut2", 2),
    ExcludableCheck("CheckInstExcludedOut2", 2), TimeEdit("EditInstTempoOut2", 2),
    FunctionList("ComboInstTypeOut3", 3),   PulseList("ComboInstChiudiOut3", 3),
    AlarmList("ComboInstAllarmeOut3", 3),   StateList("ComboInstStatoOut3", 3),
    ExcludableCheck("CheckInstExcludedOut3", 3), TimeEdit("EditInstTempoOut3", 3),
    FunctionList("ComboInstTypeOut0", 0),   PulseList("ComboInstChiudiOut0", 0),
    AlarmList("ComboInstAllarmeOut0", 0),   StateList("ComboInstStatoOut0", 0),
    ExcludableCheck("CheckInstExcludedOut0", 0), TimeEdit("EditInstTempoOut0", 0),
    FunctionList("ComboInstTypeOut1", 1),   PulseList("ComboInstChiudiOut1", 1),
    AlarmList("ComboInstAllarmeOut1", 1),   StateList("ComboInstStatoOut1", 1),
    ExcludableCheck("CheckInstExcludedOut1", 1), TimeEdit("EditInstTempoOut1", 1),
};

}  // namespace

TParamPage ParamPageInOut() { return {"TabInOut", kRules}; }

}  // namespace kuv
