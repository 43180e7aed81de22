/*
 * Converts text between Windows-1252 bytes and UTF-8: bytes below 0x80 and from 0xA0 up keep their
 * value as code point, and only 0x80..0x9F go through the table kHigh. Utf8ToCp1252 decodes each
 * UTF-8 sequence and finds the byte of a code point by searching the same table.
 */
#include "common/CodePage.h"

#include <cstdint>

namespace kuv {

namespace {

// Unicode code points of bytes 0x80..0x9F; 0 = unassigned.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};


}  // namespace

// Picks 1 to 4 bytes by the size of the value: 0xE9 gives C3 A9 and 0x800 gives E0 A0 80.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (const char c : cp1252) {
        const uint8_t b = uint8_t(c);
        if (b >= 0x80 && b < 0xA0)
            AppendUtf8(out, kHigh[b - 0x80] ? kHigh[b - 0x80] : 0xFFFD);
        else
            AppendUtf8(out, b);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    // Decodes one sequence per turn from its lead byte, which gives the payload bits and the count
    // of continuation bytes; a stray continuation byte or a byte from 0xF8 up becomes one '?'.
    while (i < utf8.size()) {
        const uint8_t b = uint8_t(utf8[i]);
        uint32_t cp = 0;
        int extra = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // A lead byte whose continuation bytes run past the end yields one '?' and ends the
        // conversion.
        if (i + size_t(extra) >= utf8.size() + (extra ? 0 : 1) && extra) {
            out += '?';
            break;
        }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t cb = uint8_t(utf8[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (cb & 0x3F);
        }
        // On a bad continuation byte only the lead byte is skipped, so the following bytes are
        // decoded afresh.
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        i += size_t(extra) + 1;
        // These code points are the same byte in Windows-1252; the rest are looked up in kHigh,
        // where zero entries never match, and anything not found becomes '?'.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += char(cp);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] && kHigh[k] == cp) mapped = char(0x80 + k);
        out += mapped;
    }
    return out;
}

}  // namespace kuv
