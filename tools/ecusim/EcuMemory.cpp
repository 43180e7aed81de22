/*
 * Builds the simulated unit's item table. Small helpers make scalar, vector and table items with
 * their shape, wire width and factory content, and ResetAll fills a map keyed by data code with
 * the status values and the configuration items. Once the map is filled, each default is masked to
 * its width and copied into Values, so every item starts with Values equal to Defaults and within
 * a byte or a word. Find looks a code up in the map and gives null for an absent code, which is
 * also what a code reads as after Remove until ResetAll runs again.
 */
#include "tools/ecusim/EcuMemory.h"

#include "tools/ecusim/EcuSim.h"

#include <algorithm>
#include <cstring>

namespace kuv::ecusim {

namespace {

// A scalar keeps the struct's default 1 x 1 shape and holds one default element, so Count() is 1
// and ByteSize() equals Width.
TSimItem Scalar(int width, int value, bool readOnly = false) {
    TSimItem item;
    item.Width = width;
    item.ReadOnly = readOnly;
    item.Defaults = {value};
    return item;
}

// Rows stays 1 and Columns holds the element count. The default list is cut or zero-padded to
// exactly count elements, so Vector(5, 2, {3999}) holds 3999, 0, 0, 0, 0.
TSimItem Vector(int count, int width, std::vector<int> defaults, bool readOnly = false) {
    TSimItem item;
    item.Columns = count;
    item.Width = width;
    item.Vector = true;
    item.ReadOnly = readOnly;
    defaults.resize(size_t(count), 0);
    item.Defaults = std::move(defaults);
    return item;
}

// rowDefaults: one list per row; missing rows repeat the last given row.
TSimItem Table(int rows, int columns, int width, const std::vector<std::vector<int>>& rowDefaults) {
    TSimItem item;
    item.Rows = rows;
    item.Columns = columns;
    item.Width = width;
    item.Table = true;
    for (int r = 0; r < rows; ++r) {
        // Row r takes list min(r, size - 1), so Table(4, 2, 1, {{1, 2}}) repeats {1, 2} in all
        // four rows, and an empty rowDefaults gives zero rows. Each row is padded or cut to
        // columns before it is appended, which keeps Defaults at exactly rows x columns in row
        // order.
        std::vector<int> row = rowDefaults.empty() ? std::vector<int>{}
                                                   : rowDefaults[std::min<size_t>(size_t(r), rowDefaults.size() - 1)];
        row.resize(size_t(columns), 0);
        item.Defaults.insert(item.Defaults.end(), row.begin(), row.end());
    }
    return item;
}

// Copies the characters as unsigned bytes, stopping at the string's terminator or at count, and
// leaves the rest zero: Text("ab", 4) gives the codes of 'a' and 'b', then 0, 0.
std::vector<int> Text(const char* text, int count) {
    std::vector<int> v(size_t(count), 0);
    for (int i = 0; i < count && text[i]; ++i) v[size_t(i)] = uint8_t(text[i]);
    return v;
}

}  // namespace

// Gives the characters without a terminator; ResetAll widens these bytes to ints for the read-only
// serial vector.
std::vector<uint8_t> TEcuMemory::DefaultSerial() {
    const char* text = "KUV40SIM000000000001";
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// The map is filled during construction, so Find works on a fresh memory.
TEcuMemory::TEcuMemory() { ResetAll(); }

void TEcuMemory::ResetAll() {
    // Clearing first drops every value set and every item removed since, so each code comes back
    // with its factory shape and content.
    items_.clear();
    std::vector<int> serial;
    for (uint8_t b : DefaultSerial()) serial.push_back(b);

    // status values
    items_[kCodeUnitSerial] = Vector(20, 1, serial, true);
    items_[kCodeInitRequest] = Scalar(1, 0);
    items_[kCodeRunState] = Scalar(1, kRunStateReady);
    items_[kCodeConnectStatus] = Scalar(2, 0, true);
    items_[kCodeRequiredToolVersion] = Scalar(2, 0x0101, true);
    items_[kCodeInterfaceVersion] = Scalar(2, 0x0101, true);

    // The unit's own data: an identifier "2405 0001234567", sub-model 5
    // (KUV40.5), some event counts and retained blocks with a pattern, so a
    // reader can tell them from the PC's factory values.
    items_[3] = Vector(18, 1, Text("24050001234567", 18), true);
    items_[15] = Scalar(2, 5, true);
    std::vector<int> retainedA, retainedB, counters;
    // These patterns let a reader tell the blocks apart: A holds (7i + 1) mod 256, giving 1, 8, 15
    // and so on; B holds (13i + 5) mod 256 over 210 elements; and the counters run 0, 3, 6 up to
    // 69.
    for (int i = 0; i < 12; ++i) retainedA.push_back((i * 7 + 1) & 0xFF);
    for (int i = 0; i < 210; ++i) retainedB.push_back((i * 13 + 5) & 0xFF);
    for (int i = 0; i < 24; ++i) counters.push_back(i * 3);
    items_[25] = Vector(12, 1, retainedA);
    items_[26] = Vector(210, 1, retainedB);
    items_[27] = Vector(24, 2, counters, true);

    // configuration items at their factory values
    items_[31] = Vector(5, 2, {3999, 0, 0, 0, 0});
    items_[32] = Table(4, 8, 2,
                       {{8, 480, 0, 8, 16, 0, 1, 0},
                        {64, 1, 0, 8, 16, 0, 1, 0},
                        {512, 1504, 0, 0, 28, 0, 0, 0},
                        {1, 480, 0, 0, 28, 0, 0, 0}});
    items_[33] = Scalar(1, 100);
    items_[34] = Vector(2, 1, {0, 6});
    items_[36] = Vector(8, 2, {5, 300, 300, 1000, 2000, 25000, 0, 0});
    items_[37] = Vector(21, 1, {3, 1, 30, 192, 120, 0, 122, 0, 188, 1, 63, 1, 129, 2, 28, 0, 0, 1, 215, 0, 0});
    items_[38] = Vector(4, 1, {15, 7, 0, 0});
    items_[39] = Vector(10, 1, {1, 50, 5, 126, 61, 5, 5, 80, 80, 0});
    items_[40] = Table(9, 3, 2,
                       {{20, 20, 1}, {20, 20, 1}, {20, 20, 1}, {20, 20, 1}, {20, 20, 3},
                        {100, 200, 3}, {100, 200, 3}, {20, 20, 3}, {100, 100, 3}});
    items_[41] = Table(2, 2, 1, {{30, 7}, {0, 7}});
    items_[42] = Table(5, 4, 2, {{32, 0, 0, 0}, {350, 0, 0, 0}, {766, 1023, 0, 0}, {766, 1023, 0, 0}, {416, 0, 0, 0}});
    items_[45] = Vector(20, 1, Text("KuvStandard", 20));
    items_[46] = Vector(8, 1, {});
    // Thirty zero bytes with a few positions set by index, instead of a list that spells out every
    // leading zero.
    std::vector<int> canOptions(30, 0);
    canOptions[1] = 6;
    canOptions[2] = 2;
    canOptions[3] = 8;
    canOptions[6] = 6;
    canOptions[19] = 150;
    items_[47] = Vector(30, 1, canOptions);
    items_[48] = Vector(10, 1, {0, 0, 1});
    // Only three row lists are given for twenty rows, so rows 2 to 19 all repeat the third list.
    items_[49] = Table(20, 10, 2,
                       {{1, 0, 1, 0, 65535, 0, 512, 0, 0, 0},
                        {1, 256, 0, 0, 65535, 0, 256, 0, 0, 0},
                        {65535, 65535, 0, 0, 65535, 0, 65535, 65535, 0, 0}});
    // One row list, repeated over all 15 rows.
    items_[50] = Table(15, 5, 1, {{255, 255, 255, 255, 0}});
    // With no row lists, the table is 60 rows of 8 zero bytes.
    items_[51] = Table(60, 8, 1, {});
    items_[52] = Table(10, 4, 1, {{255, 255, 0, 0}});
    items_[53] = Table(252, 8, 1, {{255, 255, 255, 255, 255, 0, 0, 0}});
    items_[54] = Vector(8, 1, {255, 255, 255, 255, 255, 0, 0, 0});
    items_[55] = Scalar(1, 1);
    items_[56] = Vector(2, 1, {0, 1});
    items_[57] = Vector(10, 2, {3, 6, 10, 100, 10, 100, 0, 0, 0, 0});
    items_[58] = Vector(8, 2, {208, 100, 10, 20, 4, 3, 0, 0});
    items_[59] = Vector(3, 1, {1, 5, 0});
    items_[60] = Vector(3, 1, {15, 0, 0});
    items_[61] = Vector(10, 2, {35, 35, 30, 10, 3, 70, 300, 800, 0, 0});

    // Masking keeps every default in its wire range, so 0x1FF in a width-1 item would become 0xFF.
    // Values then starts as a copy, so later writes change Values while Defaults keeps the factory
    // content.
    for (auto& [code, item] : items_) {
        (void)code;
        for (int& v : item.Defaults) v &= item.Mask();
        item.Values = item.Defaults;
    }
}

// Returns a pointer into the map entry. std::map keeps it valid until that code is erased or
// ResetAll clears the map.
TSimItem* TEcuMemory::Find(uint8_t code) {
    auto it = items_.find(code);
    return it == items_.end() ? nullptr : &it->second;
}

const TSimItem* TEcuMemory::Find(uint8_t code) const {
    auto it = items_.find(code);
    return it == items_.end() ? nullptr : &it->second;
}

}  // namespace kuv::ecusim
