/*
 * Small ASCII text helpers with no locale involved. Case-blind comparisons go through LowerLetter,
 * which changes only A-Z, so other bytes, UTF-8 ones included, must match exactly. The trimming
 * and splitting results refer to the caller's text or copy it. LowerHex and HexDigitValue convert
 * between bytes and hexadecimal digits.
 */
#include "common/Text.h"

#include <algorithm>

namespace kuv {

namespace {

char LowerLetter(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameLetter(char a, char b) { return LowerLetter(a) == LowerLetter(b); }

}  // namespace

std::string_view TrimView(std::string_view s) {
    const char* ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    // A text of nothing but whitespace, or an empty one, gives an empty view. For example, "  ab
    // \n" gives "ab".
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::vector<std::string> SplitTabs(std::string_view line) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        // For the last field, npos as the length takes the rest of the line. For example,
        // "a\t\tb\t" gives "a", "", "b" and "".
        fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetter);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    // std::search returns text.begin() for an empty `part`, which equals text.end() only when
    // `text` is empty too, so the second test makes an empty `part` count as found in every text.
    return std::search(text.begin(), text.end(), part.begin(), part.end(), SameLetter) != text.end() ||
           part.empty();
}

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), LowerLetter);
    return text;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string LowerHex(const unsigned char* bytes, size_t size) {
    std::string hex;
    hex.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        // The high nibble is written first, so the byte 0x3F gives "3f".
        hex += kHexDigitsLower[bytes[i] >> 4];
        hex += kHexDigitsLower[bytes[i] & 15];
    }
    return hex;
}

}  // namespace kuv
