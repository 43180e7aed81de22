#include "SRecords.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace kuv {

namespace {

// The pairs of `hex` as bytes; none when a character is no digit or one is
// left over.
std::optional<std::vector<uint8_t>> HexBytes(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]), lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(uint8_t(hi * 16 + lo));
    }
    return bytes;
}

uint32_t BigEndian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

std::string_view TrimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

void Store(TProgramMemory& memory, uint32_t address, const std::vector<uint8_t>& data, size_t from) {
    for (size_t i = from; i < data.size(); ++i) memory[address++] = data[i];
}

// Hands each line of a program text to `take` (line end and trailing blanks
// cut, blank lines skipped) up to its end record. `take` returns why it
// refuses a line (empty: taken) and sets `end` at the end record. False
// with "line N: why" in `error` for a refused line, text after the end
// record, or no end record.
bool ReadLines(std::string_view text, std::string& error,
               const std::function<std::string(std::string_view line, bool& end)>& take) {
    size_t number = 0;
    bool ended = false;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        const std::string_view line = TrimLineEnd(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        ++number;
        if (line.empty()) continue;
        const std::string why = ended ? "text after the end record" : take(line, ended);
        if (!why.empty()) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    if (!ended) error = "no end record";
    return ended;
}

bool ReadIntelHex(std::string_view text, TProgramMemory& memory, uint32_t& entry, std::string& error) {
    uint32_t base = 0;
    return ReadLines(text, error, [&](std::string_view line, bool& end) -> std::string {
        if (line[0] != ':') return "not an Intel HEX record";
        const auto bytes = HexBytes(line.substr(1));
        if (!bytes || bytes->size() < 5 || size_t((*bytes)[0]) + 5 != bytes->size()) return "malformed record";
        uint8_t sum = 0;
        for (uint8_t b : *bytes) sum = uint8_t(sum + b);
        if (sum != 0) return "checksum wrong";
        const uint8_t type = (*bytes)[3];
        const uint32_t offset = BigEndian(bytes->data() + 1, 2);
        const std::vector<uint8_t> data(bytes->begin() + 4, bytes->end() - 1);
        switch (type) {
            case 0x00:
                if (uint64_t(base) + offset + data.size() > 0x100000000ULL) return "address beyond 4 GiB";
                Store(memory, base + offset, data, 0);
                return {};
            case 0x01: end = true; return {};
            case 0x02:
            case 0x04:
                if (data.size() != 2) return "malformed record";
                base = BigEndian(data.data(), 2) << (type == 0x02 ? 4 : 16);
                return {};
            case 0x03:
            case 0x05:
                if (data.size() != 4) return "malformed record";
                entry = type == 0x05 ? BigEndian(data.data(), 4)
                                     : (BigEndian(data.data(), 2) << 4) + BigEndian(data.data() + 2, 2);
                return {};
            default: return "unknown record type";
        }
    });
}

bool ReadSRecords(std::string_view text, TProgramMemory& memory, uint32_t& entry, std::string& error) {
    return ReadLines(text, error, [&](std::string_view line, bool& end) -> std::string {
        const auto record = ParseSRecord(line);
        if (!record) return "not a well-formed S-record (count, digits or checksum)";
        switch (record->Type) {
            case '1':
            case '2':
            case '3':
                if (uint64_t(record->Address) + record->Data.size() > 0x100000000ULL) return "address beyond 4 GiB";
                Store(memory, record->Address, record->Data, 0);
                return {};
            case '7':
            case '8':
            case '9':
                entry = record->Address;
                end = true;
                return {};
            case '4': return "reserved record type S4";
            default: return {};  // headers and counts carry no program
        }
    });
}

}  // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int SRecordAddressBytes(char type) {
    switch (type) {
        case '0':
        case '1':
        case '5':
        case '9': return 2;
        case '2':
        case '6':
        case '8': return 3;
        case '3':
        case '7': return 4;
        default: return 0;
    }
}

std::optional<TSRecord> ParseSRecord(std::string_view line) {
    if (line.size() < 4 || line.size() > kMaxSRecordChars || line[0] != 'S') return std::nullopt;
    const int addressBytes = SRecordAddressBytes(line[1]);
    if (addressBytes == 0) return std::nullopt;
    const auto bytes = HexBytes(line.substr(2));
    if (!bytes || bytes->empty() || size_t((*bytes)[0]) + 1 != bytes->size()) return std::nullopt;
    if (bytes->size() < size_t(addressBytes) + 2) return std::nullopt;
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < bytes->size(); ++i) sum += (*bytes)[i];
    if (uint8_t(~sum) != bytes->back()) return std::nullopt;
    TSRecord record;
    record.Type = line[1];
    record.Address = BigEndian(bytes->data() + 1, addressBytes);
    record.Data.assign(bytes->begin() + 1 + addressBytes, bytes->end() - 1);
    return record;
}

std::string FormatSRecord(const TSRecord& record) {
    const int addressBytes = std::max(SRecordAddressBytes(record.Type), 2);
    std::vector<uint8_t> bytes {uint8_t(size_t(addressBytes) + record.Data.size() + 1)};
    for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(uint8_t(record.Address >> (8 * i)));
    bytes.insert(bytes.end(), record.Data.begin(), record.Data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    bytes.push_back(uint8_t(~sum));
    std::string line {'S', record.Type};
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line;
}

bool ReadProgramText(std::string_view text, TProgramMemory& memory, uint32_t& entry, std::string& error) {
    memory.clear();
    entry = 0;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        error = "no records";
        return false;
    }
    if (text[first] == ':') return ReadIntelHex(text, memory, entry, error);
    if (text[first] == 'S') return ReadSRecords(text, memory, entry, error);
    error = "neither S-records nor Intel HEX";
    return false;
}

std::vector<std::string> SRecordLines(const TProgramMemory& memory, uint32_t entry, size_t recordBytes) {
    recordBytes = std::clamp<size_t>(recordBytes, 1, 250);
    const uint32_t top = std::max(memory.empty() ? 0u : memory.rbegin()->first, entry);
    const char dataType = top <= 0xFFFF ? '1' : top <= 0xFFFFFF ? '2' : '3';
    std::vector<std::string> lines;
    TSRecord record {dataType, 0, {}};
    for (auto it = memory.begin(); it != memory.end(); ++it) {
        if (record.Data.empty()) record.Address = it->first;
        record.Data.push_back(it->second);
        const auto next = std::next(it);
        if (record.Data.size() == recordBytes || next == memory.end() || next->first != it->first + 1) {
            lines.push_back(FormatSRecord(record));
            record.Data.clear();
        }
    }
    lines.push_back(FormatSRecord({char('9' - (dataType - '1')), entry, {}}));
    return lines;
}

}  // namespace kuv
