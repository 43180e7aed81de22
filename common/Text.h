// Small text helpers every part shares: fields of a tab-separated line,
// comparisons that ignore letter case, hexadecimal digits. ASCII only: no
// locale is consulted, so a text compares the same on every machine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kuv {

// Spaces, tabs, CR and LF trimmed from both ends.
std::string_view TrimView(std::string_view s);

// The fields of a line between its tabs: a line without a tab is one field,
// a tab at either end gives an empty field there.
std::vector<std::string> SplitTabs(std::string_view line);

// The same text but for the letter case of A-Z.
bool SameText(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix`, letter case ignored.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Whether `part` stands anywhere in `text`, letter case ignored.
bool ContainsNoCase(std::string_view text, std::string_view part);
// `text` with A-Z made lower case.
std::string LowerCase(std::string text);

// The digits of hexadecimal text, upper and lower case, by value.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";
inline constexpr char kHexDigitsLower[] = "0123456789abcdef";
// Bytes as lower-case hexadecimal text, two digits a byte.
std::string LowerHex(const unsigned char* bytes, size_t size);
// The value of a hexadecimal digit of either letter case; -1 for any other
// character.
int HexDigitValue(char c);

}  // namespace kuv
