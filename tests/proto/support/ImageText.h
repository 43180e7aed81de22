// Firmware image texts for the download tests: S-records with their sums
// right, the three header records first (the marker, a descriptor, a
// title), then data, then the end record; and the image block the main
// program hands to the download (int32 length, then the text).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kuv::test {

// "S<type>", count, address (2, 3 or 4 bytes by type), data, sum; no line end.
inline std::string SRecord(char type, uint32_t address, const std::vector<uint8_t>& data) {
    const int addressBytes = (type == '2' || type == '8') ? 3 : (type == '3' || type == '7') ? 4 : 2;
    std::vector<uint8_t> bytes {uint8_t(size_t(addressBytes) + data.size() + 1)};
    for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(uint8_t(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    bytes.push_back(uint8_t(~sum));
    std::string line = std::string("S") + type;
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line;
}

inline std::vector<uint8_t> Ascii(const char* text) { return {text, text + std::strlen(text)}; }

// The header records, then S1 records of `recordBytes` from `memory`
// (consecutive addresses), then S9.
inline std::vector<std::string> ImageLines(const std::map<uint32_t, uint8_t>& memory, size_t recordBytes = 16) {
    std::vector<std::string> lines {SRecord('0', 0, Ascii("ENCRYPTED_ECU_FILE_V_01.01")),
                                    SRecord('0', 0, {0x30, 0x00, 0x7B, 0x2E, 0x33, 0x07, 0x3D, 0x00}),
                                    SRecord('0', 0, Ascii("KUV40 TEST"))};
    std::vector<uint8_t> chunk;
    uint32_t start = 0;
    for (auto it = memory.begin(); it != memory.end(); ++it) {
        if (chunk.empty()) start = it->first;
        chunk.push_back(it->second);
        const auto next = std::next(it);
        if (chunk.size() == recordBytes || next == memory.end() || next->first != it->first + 1) {
            lines.push_back(SRecord('1', start, chunk));
            chunk.clear();
        }
    }
    lines.push_back(SRecord('9', 0, {}));
    return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// int32 length (little endian), then the text.
inline std::vector<char> ImageBlock(const std::string& text) {
    const auto length = int32_t(text.size());
    std::vector<char> block(4 + text.size());
    std::memcpy(block.data(), &length, 4);
    std::memcpy(block.data() + 4, text.data(), text.size());
    return block;
}

// `bytes` bytes of program memory from address 0x1000 on.
inline std::map<uint32_t, uint8_t> SampleMemory(size_t bytes) {
    std::map<uint32_t, uint8_t> memory;
    for (size_t i = 0; i < bytes; ++i) memory[uint32_t(0x1000 + i)] = uint8_t(i * 7 + 3);
    return memory;
}

}  // namespace kuv::test
