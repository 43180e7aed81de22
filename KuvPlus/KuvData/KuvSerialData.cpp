/*
 * Shared core of every item: it builds the descriptor word from the code, shape and width, runs
 * the read and write rules that decide success, availability and LastError around the subclasses'
 * protocol calls, and converts values to and from the text form. Subclasses call SetShape in their
 * constructors, then route transfers through ReadRule and WriteRule and text through LoadKey and
 * SaveKey.
 */
#include "KuvPlus/KuvData/KuvSerialData.h"

#include "common/Text.h"

#include <cstdio>

namespace kuv {

namespace {

constexpr const char* kSectionName = "Default";
constexpr int kCharsPerElement = 5;  // four hex digits and the "_" joining them

// The byte written as two hex digits at `pos`; -1 when either is missing or
// not a hex digit.
int ParseByte(const std::string& text, size_t pos) {
    // Two characters are needed; an empty or short text gives -1, so the caller keeps the current
    // byte.
    if (pos + 2 > text.size()) return -1;
    const int high = HexDigitValue(text[pos]), low = HexDigitValue(text[pos + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

TKuvSerialData::TKuvSerialData(TProtoKuv* proto, int code)
    : proto_(proto), code_(code), descriptor_(code & 0xFF) {}

void TKuvSerialData::SetShape(int elementCount, int columnCount, bool array, int transferCount) {
    elementCount_ = elementCount;
    columnCount_ = columnCount;
    // This clears the array bit and the count field and sets both anew, leaving the width bit
    // alone. Eight columns set 0x100 and 8 << 12 = 0x8000.
    descriptor_ = (descriptor_ & ~(kDescArray | (0xFF << kDescCountShift))) | (array ? kDescArray : 0) |
                  ((transferCount & 0xFF) << kDescCountShift);
}

void TKuvSerialData::SetElementWidth(int width) {
    if ((width != 1 && width != 2) || width == elementWidth_) return;
    // Allocate runs before the width changes, so values and defaults go back to zero.
    Allocate();
    elementWidth_ = width;
    if (width == 2) descriptor_ |= kDescWord;
    else descriptor_ &= ~kDescWord;
}

bool TKuvSerialData::ReadRule(bool fromDefaults, const std::function<bool()>& transfer) {
    if (!proto_) return false;
    lastError_ = 0;
    if (fromDefaults) ApplyDefaults(false);
    bool ok = true;
    if (proto_->IsConnected()) {
        ok = transfer();
        if (!ok) lastError_ = proto_->GetErrorFlags();
    }
    // Every read resets availability, so an item refused earlier becomes available again after a
    // read that is not refused.
    available_ = true;
    if (lastError_ & efRefused) {
        // The ECU will never serve this item: keep the defaults.
        available_ = false;
        ok = true;
    }
    return ok;
}

bool TKuvSerialData::WriteRule(const std::function<bool()>& send, const std::function<void()>& store) {
    // store is skipped too, so setters leave memory unchanged for an unavailable item.
    if (!available_) return true;
    if (!proto_ || !proto_->IsConnected()) {
        if (store) store();
        lastError_ = 0;
        return true;
    }
    lastError_ = 0;
    if (send()) {
        if (store) store();
        return true;
    }
    lastError_ = proto_->GetErrorFlags();
    if (lastError_ & efRefused) {
        available_ = false;
        return true;
    }
    // store never ran on this path, so memory keeps its old values.
    return false;
}

void TKuvSerialData::PrepareText() {
    if (sectionName_.empty()) sectionName_ = kSectionName;
}

std::string TKuvSerialData::RowKey(int row) {
    PrepareText();
    return ItemKey(code_, row);
}

std::string TKuvSerialData::EncodeValues(const int* values, int count) {
    std::string out;
    out.reserve(size_t(count) * kCharsPerElement);
    for (int i = 0; i < count; ++i) {
        char digits[5];
        // Only the low 16 bits are written: 6 gives "0006" and -1 gives "FFFF". The buffer fits
        // four digits and the terminator.
        std::snprintf(digits, sizeof digits, "%04X", unsigned(values[i]) & 0xFFFFu);
        if (i) out += '_';
        out += digits;
    }
    return out;
}

void TKuvSerialData::DecodeValues(const std::string& text, int* values, int count) {
    for (int i = 0; i < count; ++i) {
        // Element i starts at 5 x i (0, 5, 10...); the character between elements is never
        // checked.
        const size_t pos = size_t(i) * kCharsPerElement;
        int high = ParseByte(text, pos);
        int low = ParseByte(text, pos + 2);
        if (high < 0) high = (values[i] >> 8) & 0xFF;
        if (low < 0) low = values[i] & 0xFF;
        // Going through int16_t sign-extends, so "FFFF" reads as -1. If 0x0034 meets the text
        // "12", high is 0x12 and low stays 0x34, which gives 0x1234.
        values[i] = int16_t(uint16_t((high << 8) | low));
    }
}

void TKuvSerialData::LoadKey(const TIniText* text, int row, int* values, int count) {
    const std::string key = RowKey(row);
    if (!text->ValueExists(sectionName_, key)) return;
    DecodeValues(text->ReadString(sectionName_, key, "0000"), values, count);
}

void TKuvSerialData::SaveKey(TIniText* text, int row, const int* values, int count) {
    text->WriteString(sectionName_, RowKey(row), EncodeValues(values, count));
}

std::string ItemKey(int code, int row) {
    char key[16];
    // Code and row are both masked to a byte: code 0x1F, row 2 gives "PAR1FR02".
    std::snprintf(key, sizeof key, "PAR%02XR%02X", unsigned(code) & 0xFFu, unsigned(row) & 0xFFu);
    return key;
}

}  // namespace kuv
