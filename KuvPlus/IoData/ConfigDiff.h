// Differences between two configurations, item by item and element by
// element, named as the item catalogue names them.
//
// A configuration is a configuration text (section "Default", one key per
// item or table row, ItemCatalog.h). It is read as the items read it: every
// item the text can carry starts from its defaults and takes the text's
// entries. It is then seen as a unit would hold it after a write: each
// element keeps only the bits the link sends (8 or 16), and the rows of a
// table at or beyond the unit's row limit (the low byte of its CanOptions
// element, taken from the same configuration) are never sent, so they count
// as their defaults. Items only the unit fills (identity, sub-model,
// retained blocks, counters) are in no configuration text and never differ.
//
// A difference reads as one line:
//   AlarmCycles: 1 -> 4                 scalar
//   RadarSettings[1]: 1 -> 2            vector element
//   VehicleTable53[0][3]: 255 -> 17     table row, column
// values as unsigned decimals, the first configuration's on the left.
#pragma once

#include "KuvPlus/IoData/ItemCatalog.h"
#include "common/IniText.h"

#include <string>
#include <vector>

namespace kuv {

struct TConfigDifference {
    const TItemSpec* Item;
    int Row;     // tables; 0 otherwise
    int Column;  // the element of a vector or of a table row; 0 for scalars
    int Old, New;

    // "" for a scalar, "[c]" for a vector, "[r][c]" for a table.
    std::string Element() const;
    // The line described above.
    std::string Text() const;
};

// One configuration as a unit would hold it: per catalogue entry (in
// catalogue order) its elements row by row; empty for the items only the
// unit fills.
std::vector<std::vector<int>> ConfigurationValues(const TIniText& text);

// The differences from `before` to `after`, in catalogue order, row by row.
std::vector<TConfigDifference> CompareConfigurations(const TIniText& before, const TIniText& after);

}  // namespace kuv
