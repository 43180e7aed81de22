// The single-byte code page of configuration names and stored texts
// (Windows-1252), converted to and from the UTF-8 used inside the programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kuv {

// Appends code point `cp` as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);

// Characters without a Windows-1252 form become '?'.
std::string Utf8ToCp1252(std::string_view utf8);
// Every byte has a form; the five unassigned bytes map to U+FFFD.
std::string Cp1252ToUtf8(std::string_view cp1252);

}  // namespace kuv
