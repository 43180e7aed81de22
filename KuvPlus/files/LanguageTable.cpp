#include "KuvPlus/files/LanguageTable.h"

#include "common/CodePage.h"
#include "common/FileUtil.h"

#include <limits>
#include <stdexcept>

namespace kuv {

namespace {

constexpr size_t kOffsetPairBytes = 8;    // start and end offset of one table
constexpr size_t kTextSkipBytes = 2;      // T[0], T[1]: a byte-order mark, not text
constexpr uint32_t kReplacement = 0xFFFD;  // stands for a malformed character
constexpr uint32_t kMalformed = 0xFFFFFFFF;

uint32_t ReadU32(std::string_view d, size_t at) {
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 |
           uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24;
}

void PutU32(std::string& d, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) d[at + size_t(k)] = char(uint8_t(v >> (8 * k)));
}

// One character of UTF-8 from `i` on; malformed, overlong, surrogate and
// out-of-range forms give kMalformed and consume one byte.
uint32_t NextUtf8(std::string_view s, size_t& i) {
    const uint8_t b = uint8_t(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra;
    uint32_t cp, min;
    if ((b & 0xE0) == 0xC0) {
        extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
        ++i;
        return kMalformed;
    }
    if (s.size() - i <= size_t(extra)) {
        ++i;
        return kMalformed;
    }
    for (int k = 1; k <= extra; ++k) {
        const uint8_t c = uint8_t(s[i + size_t(k)]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return kMalformed;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kMalformed;
    }
    i += size_t(extra) + 1;
    return cp;
}

// UTF-16 code units to UTF-8, up to the first NUL unit or the end (an odd
// last byte is ignored). A surrogate that is not part of a pair becomes
// U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t k) -> uint32_t {
        const uint8_t a = uint8_t(bytes[2 * k]), b = uint8_t(bytes[2 * k + 1]);
        return bigEndian ? uint32_t(a) << 8 | b : uint32_t(b) << 8 | a;
    };
    std::string out;
    out.reserve(units);
    for (size_t k = 0; k < units; ++k) {
        const uint32_t u = unit(k);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const uint32_t low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

// UTF-8 (malformed forms replaced) up to the first NUL.
std::string CleanUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const uint32_t cp = NextUtf8(s, i);
        if (cp == 0) break;
        AppendUtf8(out, cp == kMalformed ? kReplacement : cp);
    }
    return out;
}

void AppendUtf16Le(std::string& out, uint32_t unit) {
    out += char(uint8_t(unit));
    out += char(uint8_t(unit >> 8));
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();)
        if (NextUtf8(text, i) == kMalformed) return false;
    return true;
}

bool LanguageLibraryText(std::string_view file, int index, std::string& utf8Text) {
    utf8Text.clear();
    if (index < 0 || file.size() < 4) return false;
    // The first start offset is also the size of the offset table.
    const uint32_t first = ReadU32(file, 0);
    if (first < 4) return false;
    const uint64_t count = (uint64_t(first) - 4) / 4;
    const uint64_t pairAt = uint64_t(index) * kOffsetPairBytes;
    if (2 * uint64_t(index) >= count || pairAt + kOffsetPairBytes > file.size()) return false;
    const uint32_t start = ReadU32(file, size_t(pairAt));
    const uint32_t end = ReadU32(file, size_t(pairAt) + 4);
    if (end <= start || end > file.size()) return false;

    // B[0..2m-1] -> T[0..m-1]; an odd last byte of the block takes no part.
    const std::string_view b = file.substr(start, end - start);
    const size_t m = b.size() / 2;
    std::string t(m, '\0');
    if (m > 0) t[0] = char(b[0] ^ b[1]);
    for (size_t i = 1; i < m; ++i) t[i] = char(b[2 * i - 1] ^ b[2 * i] ^ b[2 * i + 1]);
    if (t.size() > kTextSkipBytes) utf8Text = Utf16ToUtf8(std::string_view(t).substr(kTextSkipBytes), false);
    return true;
}

bool ReadLanguageLibrary(const std::string& path, int index, std::string& utf8Text) {
    utf8Text.clear();
    std::string file;
    if (!ReadWholeFile(path, file)) return false;
    return LanguageLibraryText(file, index, utf8Text);
}

std::string LanguageIniText(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return CleanUtf8(bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), false);
    if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), true);
    return Cp1252ToUtf8(bytes.substr(0, bytes.find('\0')));
}

bool ReadLanguageIni(const std::string& path, std::string& utf8Text) {
    utf8Text.clear();
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    utf8Text = LanguageIniText(bytes);
    return true;
}

std::string BuildLanguageLibrary(const std::vector<std::string>& utf8Tables,
                                 const std::function<uint8_t()>& randomByte) {
    std::string file(utf8Tables.size() * kOffsetPairBytes, '\0');
    for (size_t n = 0; n < utf8Tables.size(); ++n) {
        // T: byte-order mark, then the text in UTF-16LE.
        std::string t = "\xFF\xFE";
        const std::string& text = utf8Tables[n];
        for (size_t i = 0; i < text.size();) {
            uint32_t cp = NextUtf8(text, i);
            if (cp == kMalformed) cp = kReplacement;
            if (cp >= 0x10000) {
                AppendUtf16Le(t, 0xD800 + ((cp - 0x10000) >> 10));
                AppendUtf16Le(t, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                AppendUtf16Le(t, cp);
            }
        }
        // B[0] and every B[2i] are free; B[1] and B[2i+1] then follow from T.
        const size_t m = t.size();
        const size_t start = file.size();
        if (start + 2 * m > std::numeric_limits<uint32_t>::max())
            throw std::length_error("language library beyond 4 GiB");
        file.resize(start + 2 * m);
        char* b = file.data() + start;
        b[0] = char(randomByte());
        b[1] = char(t[0] ^ b[0]);
        for (size_t i = 1; i < m; ++i) {
            b[2 * i] = char(randomByte());
            b[2 * i + 1] = char(t[i] ^ b[2 * i - 1] ^ b[2 * i]);
        }
        PutU32(file, n * kOffsetPairBytes, uint32_t(start));
        PutU32(file, n * kOffsetPairBytes + 4, uint32_t(file.size()));
    }
    return file;
}

}  // namespace kuv
