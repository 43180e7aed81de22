// The unit's memory: every data item the ECU serves, by data code, with its
// shape (scalar, vector or table), element width on the wire, whether the PC
// may write it, and its factory content.
//
// Status values (not configuration items):
//   code  item                 shape        width  access
//   0x00  UnitSerial           vector 20    1      read only
//   0x01  InitRequest          scalar       1      read/write
//   0x02  RunState             scalar       1      read/write (0xAC ready)
//   0x0E  ConnectStatus        scalar       2      read only (0: may connect)
//   0x10  RequiredToolVersion  scalar       2      read only
//   0x11  InterfaceVersion     scalar       2      read only
// Configuration items: codes 3, 15, 25-27, 31-34, 36-42, 45-61 of the item
// catalogue; 3 (identifier), 15 (sub-model) and 27 (event counters) are read
// only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kuv::ecusim {

struct TSimItem {
    int Rows = 1;
    int Columns = 1;
    int Width = 1;
    bool Table = false;
    bool Vector = false;
    bool ReadOnly = false;
    std::vector<int> Values;    // Rows x Columns, row by row, unsigned per width
    std::vector<int> Defaults;  // factory content

    int Mask() const { return Width == 2 ? 0xFFFF : 0xFF; }
    int Count() const { return Rows * Columns; }
    int ByteSize() const { return Count() * Width; }
};

class TEcuMemory {
public:
    TEcuMemory();  // every item at its factory content

    TSimItem* Find(uint8_t code);
    const TSimItem* Find(uint8_t code) const;
    void Remove(uint8_t code) { items_.erase(code); }
    void ResetAll();  // factory content again; removed items come back

    // The default unit serial: 20 ASCII bytes.
    static std::vector<uint8_t> DefaultSerial();

private:
    std::map<uint8_t, TSimItem> items_;
};

}  // namespace kuv::ecusim
