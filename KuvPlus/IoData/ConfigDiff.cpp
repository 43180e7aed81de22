/*
 * Turns a configuration text into element values per catalogue item, then compares two such sets
 * element by element. ConfigurationValues starts from the defaults, decodes the rows present,
 * masks each element to the link width and restores the rows beyond the unit's row limit.
 * CompareConfigurations runs it on both texts and turns each unequal element into a
 * TConfigDifference that points into the catalogue.
 */
#include "KuvPlus/IoData/ConfigDiff.h"

#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/KuvData/KuvSerialData.h"

#include <algorithm>
#include <cstdio>
#include <variant>

namespace kuv {

namespace {

constexpr const char* kSection = "Default";

// Slot index 0 is a scalar and index 2 a table; Element prints any other index as a vector
// element.
bool IsScalar(const TItemSpec& spec) { return spec.Slot.index() == 0; }
bool IsTable(const TItemSpec& spec) { return spec.Slot.index() == 2; }

}  // namespace

std::string TConfigDifference::Element() const {
    char text[24] = "";
    if (IsTable(*Item)) std::snprintf(text, sizeof text, "[%d][%d]", Row, Column);
    else if (!IsScalar(*Item)) std::snprintf(text, sizeof text, "[%d]", Column);
    return text;
}

std::string TConfigDifference::Text() const {
    char values[40];
    std::snprintf(values, sizeof values, ": %d -> %d", Old, New);
    std::string text = Item->Name;
    text.append(Element()).append(values);
    return text;
}

std::vector<std::vector<int>> ConfigurationValues(const TIniText& text) {
    const std::vector<TItemSpec>& catalog = ItemCatalog();
    std::vector<std::vector<int>> values(catalog.size());
    for (size_t i = 0; i < catalog.size(); ++i) {
        const TItemSpec& spec = catalog[i];
        if (spec.FromUnitOnly()) continue;
        std::vector<int>& item = values[i];
        // Each present row key is decoded into that row's slice starting at r * Columns; rows
        // without a key keep their defaults.
        item = spec.Defaults;
        for (int r = 0; r < spec.Rows; ++r) {
            const std::string key = ItemKey(spec.Code, r);
            if (text.ValueExists(kSection, key))
                TKuvSerialData::DecodeValues(text.ReadString(kSection, key, "0000"),
                                             item.data() + r * spec.Columns, spec.Columns);
        }
        const int mask = spec.Width == 1 ? 0xFF : 0xFFFF;
        for (int& v : item) v &= mask;
    }
    // Rows the unit never receives hold their defaults there.
    const auto canOptionsEntry = std::find_if(catalog.begin(), catalog.end(),
                                              [](const TItemSpec& s) { return s.Slot == TItemSlot(&TStreamDati::CanOptions); });
    const std::vector<int>& canOptions = values[size_t(canOptionsEntry - catalog.begin())];
    for (size_t i = 0; i < catalog.size(); ++i) {
        const TItemSpec& spec = catalog[i];
        if (spec.RowLimitOption < 0) continue;
        // The limit is the low byte of the CanOptions element, capped at Rows. For example, Rows
        // 16, low byte 5 and Columns 4 give from = 20, so elements 20 onward go back to their
        // defaults.
        const int limit = std::min(spec.Rows, canOptions[size_t(spec.RowLimitOption)] & 0xFF);
        const size_t from = size_t(limit * spec.Columns);
        std::copy(spec.Defaults.begin() + std::ptrdiff_t(from), spec.Defaults.end(),
                  values[i].begin() + std::ptrdiff_t(from));
    }
    return values;
}

std::vector<TConfigDifference> CompareConfigurations(const TIniText& before, const TIniText& after) {
    const std::vector<TItemSpec>& catalog = ItemCatalog();
    const auto a = ConfigurationValues(before);
    const auto b = ConfigurationValues(after);
    std::vector<TConfigDifference> out;
    for (size_t i = 0; i < catalog.size(); ++i)
        for (size_t e = 0; e < a[i].size(); ++e)
            if (a[i][e] != b[i][e]) {
                const int columns = catalog[i].Columns;
                // The element index e splits into row and column: with 4 columns, e = 13 is row 3,
                // column 1.
                out.push_back({&catalog[i], int(e) / columns, int(e) % columns, a[i][e], b[i][e]});
            }
    return out;
}

}  // namespace kuv
