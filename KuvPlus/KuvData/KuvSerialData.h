// The program's image of one ECU parameter block, addressed on the serial
// link by a one-byte data code. An item holds its current values and factory
// defaults, reads and writes itself on the ECU through the protocol object,
// and stores itself in configuration text. Three shapes derive from it:
// TKuvNumber (scalar), TKuvVector (one row) and TKuvMatrix (a table, moved
// row by row).
//
// Values are held as signed 32-bit integers; on the link each element is one
// byte or a 16-bit word (element width 1 or 2).
//
// Descriptor word handed to every item operation of the protocol object:
//   bits 0-7    data code
//   bit  8      0x100  array form (vectors, and each table row)
//   bit  9      0x200  16-bit elements (width 2)
//   bit  10     0x400  signed elements (never set here: reads are unsigned)
//   bits 12-19         elements of one transfer: vector count / table columns
//
// Text form (configuration text, section "Default"):
//   key    "PAR" + code as two hex digits + "R00"         scalars, vectors
//          "PAR" + code + "R" + row as two hex digits      each table row
//   value  four upper-case hex digits per element, high byte first, joined
//          by "_" ("0000_0006"); only the low 16 bits are written. Reading
//          back sign-extends the 16 bits ("FFFF" is -1), and a byte whose
//          two characters do not parse keeps the element's current byte.
//
// Read rule: the item starts from its defaults; offline it keeps them and
// succeeds. A refusal (efRefused) also succeeds with the defaults but marks
// the item unavailable. Write rule: an unavailable item skips every write
// and succeeds; offline, setters change memory only; a refusal makes the
// item unavailable and succeeds; other failures keep memory unchanged and
// fail. The reason of the last failed exchange stays in LastError().
#pragma once

#include "common/IniText.h"
#include "common/ProtoKuvIntf.h"

#include <functional>
#include <string>

namespace kuv {

class TKuvSerialData {
public:
    TKuvSerialData(TProtoKuv* proto, int code);
    virtual ~TKuvSerialData() = default;
    TKuvSerialData(const TKuvSerialData&) = delete;
    TKuvSerialData& operator=(const TKuvSerialData&) = delete;

    // Storage for values and defaults, all zero.
    virtual void Allocate() = 0;
    virtual void Release() = 0;
    // Bytes the item occupies on the link.
    virtual int GetByteSize() const = 0;
    virtual bool ReadFromEcu() = 0;
    virtual bool WriteToEcu() = 0;
    // Current values := defaults; with `write` they are also sent (write rule).
    virtual bool ApplyDefaults(bool write) = 0;
    // False without a text object.
    virtual bool SaveToText(TIniText* text) = 0;
    // Defaults first, then every key found in the text; true always.
    virtual bool LoadFromText(const TIniText* text) = 0;

    // Width 1 or 2; any other value, or the current width, is ignored. A new
    // width zeroes values and defaults, so it is set before the defaults.
    void SetElementWidth(int width);

    int GetCode() const { return code_; }
    int32_t GetDescriptor() const { return descriptor_; }
    int GetElementCount() const { return elementCount_; }
    int GetColumnCount() const { return columnCount_; }
    int GetElementWidth() const { return elementWidth_; }
    bool IsAllocated() const { return allocated_; }
    bool IsAvailable() const { return available_; }
    int GetLastError() const { return lastError_; }
    const std::string& SectionName() const { return sectionName_; }

    // "PAR1FR00" style key of table row `row` (0 for scalars and vectors).
    std::string RowKey(int row);
    // Four hex digits per element, joined by "_".
    static std::string EncodeValues(const int* values, int count);
    // Decodes element i from the characters at 5 x i; see the text form above.
    static void DecodeValues(const std::string& text, int* values, int count);

protected:
    // Shapes set by the subclass constructors.
    void SetShape(int elementCount, int columnCount, bool array, int transferCount);

    // The read rule around `transfer` (the protocol read or reads).
    bool ReadRule(bool fromDefaults, const std::function<bool()>& transfer);
    // The write rule: `send` performs the protocol write(s), `store` keeps
    // the new values (empty for writes of the values already held).
    bool WriteRule(const std::function<bool()>& send, const std::function<void()>& store);
    // The section is fixed by the first text operation.
    void PrepareText();
    void LoadKey(const TIniText* text, int row, int* values, int count);
    void SaveKey(TIniText* text, int row, const int* values, int count);

    TProtoKuv* proto_;
    bool allocated_ = false;

private:
    int code_;
    int32_t descriptor_;
    int elementCount_ = 1;
    int columnCount_ = 1;
    int elementWidth_ = 1;
    bool available_ = true;
    int lastError_ = 0;
    std::string sectionName_;
};

// The key of row `row` of the item with data code `code` in configuration
// text (the text form above): "PAR1FR00".
std::string ItemKey(int code, int row);

}  // namespace kuv
