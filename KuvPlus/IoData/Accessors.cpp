// The data module's typed accessors: single values, bits and texts of the
// items, written through to the ECU at once while connected.
#include "KuvPlus/IoData/StreamDati.h"

#include "common/CodePage.h"
#include "common/Text.h"

#include <array>
#include <cstdio>

namespace kuv {

namespace {

// Masks applied before each store: 16-bit items keep the low 16 bits and 8-bit items the low 8. So
// -1 is stored as 65535 or 255, and 300 stored as an 8-bit value becomes 44.
constexpr int kLow16 = 0xFFFF;
constexpr int kLow8 = 0xFF;
// The configuration name holds at most 20 bytes and the CAN code exactly 8, which GetCanCodeHex
// and SetCanCodeHex show as 16 hexadecimal digits.
constexpr int kConfigNameBytes = 20;
constexpr int kCanCodeBytes = 8;
constexpr int kOutputFlagColumn = 4;  // OutputTable column of the output's flag bits

// Read-modify-write helper for the bit setters, where only the bits in mask change. With old
// 0b1010, mask 0b0100 turned on gives 0b1110, and mask 0b0010 turned off gives 0b1000.
int WithBits(int old, int mask, bool on) { return on ? (old | mask) : (old & ~mask); }

}  // namespace

// Every setter ends here with its item's SetValue or SetValues result. Success marks the module
// modified; failure shows the set-data error box and returns false, so callers only test the bool.
bool TStreamDati::SetterDone(bool ok) {
    if (ok) {
        SetModified();
        return true;
    }
    ui_.MessageBox(TMsgKind::Error, ui_.ApplicationTitle(), MessSetDataError);
    return false;
}

// --- identity -----------------------------------------------------------------

// Identifier characters 0-3, a blank, characters 4-13; ends at a zero byte.
std::string TStreamDati::GetEcuIdText() const {
    // Reads at most 14 elements, the low byte of each. The blank is added before element 4 is
    // read, so an identifier of exactly four characters yields those four plus a trailing blank. A
    // zero first element yields an empty text.
    std::string bytes;
    for (int i = 0; i < 14; ++i) {
        if (i == 4) bytes += ' ';
        const char c = char(EcuIdent->GetValue(i) & kLow8);
        if (c == 0) break;
        bytes += c;
    }
    return Cp1252ToUtf8(bytes);
}

int TStreamDati::GetSubModel() const { return EcuSubModel->GetValue(); }

// --- SystemOptions ------------------------------------------------------------

bool TStreamDati::TestSystemOption0(int mask) const { return (SystemOptions->GetValue(0) & mask) != 0; }
// Option words 0 and 1 are separate elements, and each setter rewrites its whole element with only
// mask's bits changed.
bool TStreamDati::SetSystemOption0(int mask, bool on) {
    return SetterDone(SystemOptions->SetValue(WithBits(SystemOptions->GetValue(0), mask, on), 0));
}
bool TStreamDati::TestSystemOption1(int mask) const { return (SystemOptions->GetValue(1) & mask) != 0; }
bool TStreamDati::SetSystemOption1(int mask, bool on) {
    return SetterDone(SystemOptions->SetValue(WithBits(SystemOptions->GetValue(1), mask, on), 1));
}

// --- outputs --------------------------------------------------------------------

bool TStreamDati::TestOutputFlag(int row, int mask) const {
    // The flags live in column 4 of the output's row. SetOutputValue on that column replaces all
    // of these bits at once.
    return (OutputTable->GetValue(row, kOutputFlagColumn) & mask) != 0;
}
bool TStreamDati::SetOutputFlag(int row, int mask, bool on) {
    return SetterDone(OutputTable->SetValue(WithBits(OutputTable->GetValue(row, kOutputFlagColumn), mask, on), row,
                                     kOutputFlagColumn));
}
int TStreamDati::GetOutputValue(int row, int column) const { return OutputTable->GetValue(row, column); }
bool TStreamDati::SetOutputValue(int row, int column, int value) {
    return SetterDone(OutputTable->SetValue(value & kLow16, row, column));
}
int TStreamDati::GetOutputTimeUnit() const { return OutputTimeUnit->GetValue(); }

// --- signalling, radar, siren ---------------------------------------------------

int TStreamDati::GetPreAlarmTime(int index) const { return PreAlarmTimes->GetValue(index); }
bool TStreamDati::SetPreAlarmTime(int index, int value) {
    return SetterDone(PreAlarmTimes->SetValue(value & kLow16, index));
}

// The bit accessors of blinker, radar, siren and engine block all work on element 0, which is also
// index 0 of the matching value accessors. Writing that value replaces every bit at once.
bool TStreamDati::TestBlinkerBit(int mask) const { return (BlinkerSettings->GetValue(0) & mask) != 0; }
bool TStreamDati::SetBlinkerBit(int mask, bool on) {
    return SetterDone(BlinkerSettings->SetValue(WithBits(BlinkerSettings->GetValue(0), mask, on), 0));
}

bool TStreamDati::TestRadarBit(int mask) const { return (RadarSettings->GetValue(0) & mask) != 0; }
bool TStreamDati::SetRadarBit(int mask, bool on) {
    return SetterDone(RadarSettings->SetValue(WithBits(RadarSettings->GetValue(0), mask, on), 0));
}
int TStreamDati::GetRadarValue(int index) const { return RadarSettings->GetValue(index); }
bool TStreamDati::SetRadarValue(int index, int value) {
    return SetterDone(RadarSettings->SetValue(value & kLow8, index));
}

bool TStreamDati::TestSirenBit(int mask) const { return (SirenSettings->GetValue(0) & mask) != 0; }
bool TStreamDati::SetSirenBit(int mask, bool on) {
    return SetterDone(SirenSettings->SetValue(WithBits(SirenSettings->GetValue(0), mask, on), 0));
}
int TStreamDati::GetSirenValue(int index) const { return SirenSettings->GetValue(index); }
bool TStreamDati::SetSirenValue(int index, int value) {
    return SetterDone(SirenSettings->SetValue(value & kLow8, index));
}

// --- inputs -----------------------------------------------------------------------

int TStreamDati::GetInputValue(int row, int column) const { return InputTable->GetValue(row, column); }
bool TStreamDati::SetInputValue(int row, int column, int value) {
    return SetterDone(InputTable->SetValue(value & kLow16, row, column));
}
int TStreamDati::GetInputSetup(int row, int column) const { return InputSetupTable->GetValue(row, column); }
bool TStreamDati::SetInputSetup(int row, int column, int value) {
    // Input setup elements keep 8 bits, unlike the 16-bit input table values.
    return SetterDone(InputSetupTable->SetValue(value & kLow8, row, column));
}

// --- configuration name and CAN ---------------------------------------------------

std::string TStreamDati::GetConfigName() const {
    std::string bytes;
    for (int i = 0; i < kConfigNameBytes; ++i) {
        // Stops at the first zero byte or after 20 bytes, whichever comes first.
        const char c = char(ConfigName->GetValue(i) & kLow8);
        if (c == 0) break;
        bytes += c;
    }
    return Cp1252ToUtf8(bytes);
}

// The ECU keeps single-byte characters; each byte becomes an element
// sign-extended, so characters above 127 are held as negative values whose
// low byte is what the ECU receives.
bool TStreamDati::SetConfigName(const std::string& text) {
    const std::string bytes = Utf8ToCp1252(text);
    std::array<int, kConfigNameBytes> values{};
    // The elements start at zero, so a shorter name is zero-padded, and GetConfigName reads that
    // padding as its end. Bytes past the 20th are dropped.
    for (size_t i = 0; i < bytes.size() && i < values.size(); ++i) values[i] = int(int8_t(bytes[i]));
    return SetterDone(ConfigName->SetValues(values));
}

// Each element's low byte, the byte the ECU holds.
std::string TStreamDati::GetCanCodeHex() const {
    std::string out;
    for (int i = 0; i < kCanCodeBytes; ++i) {
        char pair[3];
        // Two uppercase hex digits per element's low byte, so an element of -2 shows as FE and the
        // whole code always has 16 digits.
        std::snprintf(pair, sizeof pair, "%02X", unsigned(CanCode->GetValue(i)) & 0xFFu);
        out += pair;
    }
    return out;
}

bool TStreamDati::SetCanCodeHex(const std::string& text) {
    std::array<int, kCanCodeBytes> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t pos = 2 * i;
        // Pairs are read from the start. A text shorter than 16 digits leaves the remaining bytes
        // 0, an odd last digit is ignored, and anything past 16 digits is never read; for example,
        // "12A" gives 12 followed by seven 00 bytes.
        if (pos + 2 > text.size()) break;
        const int high = HexDigitValue(text[pos]);
        const int low = HexDigitValue(text[pos + 1]);
        // A pair holding a character that HexDigitValue rejects leaves that byte 0, while the
        // later pairs are still read.
        if (high >= 0 && low >= 0) values[i] = high * 16 + low;
    }
    return SetterDone(CanCode->SetValues(values));
}

// The CAN option bits are in element 1, not element 0 as in the other bit groups. GetCanOption(1)
// returns that same element, bits included.
bool TStreamDati::TestCanOptionBit(int mask) const { return (CanOptions->GetValue(1) & mask) != 0; }
bool TStreamDati::SetCanOptionBit(int mask, bool on) {
    return SetterDone(CanOptions->SetValue(WithBits(CanOptions->GetValue(1), mask, on), 1));
}
int TStreamDati::GetCanOption(int index) const { return CanOptions->GetValue(index); }

// --- alarm cycles, engine block, transponder --------------------------------------

int TStreamDati::GetAlarmCycles() const { return AlarmCycles->GetValue(); }
// Alarm cycles keep 8 bits, so 256 is stored as 0.
bool TStreamDati::SetAlarmCycles(int value) { return SetterDone(AlarmCycles->SetValue(value & kLow8)); }

bool TStreamDati::TestEngineBlockBit(int mask) const { return (EngineBlockSettings->GetValue(0) & mask) != 0; }
bool TStreamDati::SetEngineBlockBit(int mask, bool on) {
    return SetterDone(EngineBlockSettings->SetValue(WithBits(EngineBlockSettings->GetValue(0), mask, on), 0));
}
int TStreamDati::GetEngineBlockValue(int index) const { return EngineBlockSettings->GetValue(index); }
bool TStreamDati::SetEngineBlockValue(int index, int value) {
    return SetterDone(EngineBlockSettings->SetValue(value & kLow8, index));
}

int TStreamDati::GetTransponderValue(int index) const { return TransponderSettings->GetValue(index); }
bool TStreamDati::SetTransponderValue(int index, int value) {
    return SetterDone(TransponderSettings->SetValue(value & kLow8, index));
}

}  // namespace kuv
