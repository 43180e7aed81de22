// The thirty-three ECU data items of the data module, in creation order
// (which is also the order of every transfer pass): name, data code, shape,
// element width, group, transfer rule and factory defaults.
//
//   #  item                 code  shape     width  group      transfer
//   1  EcuIdent                3  vec 18        1  parameter  ECU read only
//   2  EcuSubModel            15  scalar        2  parameter  ECU read only
//   3  RetainedBlockA         25  vec 12        1  param/ret  ECU read (parameter), write (retained)
//   4  RetainedBlockB         26  vec 210       1  param/ret  ECU read (parameter), write (retained)
//   5  EventCounters          27  vec 24        2  parameter  ECU read only
//   6  SystemOptions          31  vec 5         2  parameter  all
//   7  OutputTable            32  4 x 8         2  parameter  all
//   8  OutputTimeUnit         33  scalar        1  parameter  all
//   9  PreAlarmTimes          34  vec 2         1  parameter  all
//  10  BlinkerSettings        36  vec 8         2  parameter  all
//  11  RadarSettings          37  vec 21        1  parameter  all
//  12  SirenSettings          38  vec 4         1  parameter  all
//  13  ParamBlock39           39  vec 10        1  parameter  all
//  14  InputTable             40  9 x 3         2  vehicle    all
//  15  InputSetupTable        41  2 x 2         1  parameter  all
//  16  VehicleTable42         42  5 x 4         2  vehicle    all
//  17  ConfigName             45  vec 20        1  parameter  all
//  18  CanCode                46  vec 8         1  vehicle    all
//  19  CanOptions             47  vec 30        1  vehicle    all
//  20  VehicleBlock48         48  vec 10        1  vehicle    all
//  21  VehicleTable49         49  20 x 10       2  vehicle    row-wise, ECU rows below CanOptions[2]
//  22  VehicleTable50         50  15 x 5        1  vehicle    all
//  23  VehicleTable51         51  60 x 8        1  vehicle    row-wise, all rows
//  24  VehicleTable52         52  10 x 4        1  vehicle    all
//  25  VehicleTable53         53  252 x 8       1  vehicle    row-wise, ECU rows below CanOptions[5]
//  26  VehicleBlock54         54  vec 8         1  vehicle    all
//  27  AlarmCycles            55  scalar        1  parameter  all
//  28  VehicleBlock56         56  vec 2         1  vehicle    all
//  29  ParamBlock57           57  vec 10        2  parameter  all
//  30  VehicleBlock58         58  vec 8         2  vehicle    all
//  31  EngineBlockSettings    59  vec 3         1  parameter  all
//  32  TransponderSettings    60  vec 3         1  vehicle    all
//  33  VehicleBlock61         61  vec 10        2  vehicle    all
// The byte sizes add up to 3668, the byte total of one full pass.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace kuv {

class TStreamDati;
class TKuvNumber;
class TKuvVector;
class TKuvMatrix;

// Group bits of the transfer engine's group mask.
enum : int {
    kGroupParameter = 0x00001,  // the installer's parameters, identity, counters
    kGroupVehicle = 0x00002,    // vehicle-dependent configuration
    kGroupRetained = 0x10000,   // writing RetainedBlockA/B back after reprogramming
};
inline constexpr int kGroupsAll = 0xffff;            // parameter and vehicle groups
inline constexpr int kGroupsEverything = 0x7fffffff;  // retained group included

enum class TTransferRule {
    All,          // every direction, when the mask has the item's group
    EcuReadOnly,  // read from the ECU with the parameter group; never written nor in text
    Retained,     // read with the parameter group; written only with the retained group
    RowWise,      // table moved with the ECU row by row, with per-row progress
};

// Where the data module keeps its typed pointer to the item; the alternative
// also fixes the item's class.
using TItemSlot = std::variant<TKuvNumber* TStreamDati::*, TKuvVector* TStreamDati::*,
                               TKuvMatrix* TStreamDati::*>;

struct TItemSpec {
    const char* Name;
    uint8_t Code;
    TItemSlot Slot;
    int Rows;     // tables; 1 otherwise
    int Columns;  // vector elements, table columns; 1 for scalars
    int Width;    // bytes per element on the link
    int Group;
    TTransferRule Rule;
    // RowWise: the CanOptions element whose low byte is the number of rows
    // used with the ECU; -1: every row.
    int RowLimitOption;
    std::vector<int> Defaults;  // row by row

    int ByteSize() const { return Rows * Columns * Width; }
    // Only the unit fills it: no configuration text gives it values.
    bool FromUnitOnly() const { return Rule == TTransferRule::EcuReadOnly || Rule == TTransferRule::Retained; }
};

// The catalogue, in creation order.
const std::vector<TItemSpec>& ItemCatalog();

}  // namespace kuv
