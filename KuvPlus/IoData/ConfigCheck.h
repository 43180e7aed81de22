// Whether a text holds a configuration: the one rule by which a file is
// refused before anything of it reaches a unit (the window's load, the
// unattended load, `kuv-tool write`, `history restore`, `diff`,
// `config decode`). Loading a text without entries would give every item
// its factory values, a configuration no one chose.
//
//   the text                                       refused as
//   empty (also a container that does not open)    "holds no text"
//   holds a NUL byte                               "is a binary file, not a configuration text"
//   no entry an item takes from a configuration    "holds no configuration (no entry PARxxRyy
//                                                   of section [Default])"
//
// An entry an item takes: section "Default", key "PAR", the data code of an
// item that configurations carry (ItemCatalog.h: not one only the unit
// fills) as two hexadecimal digits, "R" and a row of that item as two
// hexadecimal digits; letter case ignored, as the INI text ignores it. One
// such entry is enough: the items without entries take their defaults.
#pragma once

#include <string>
#include <string_view>

namespace kuv {

// Empty when `text` holds a configuration; otherwise why not, as a phrase
// that follows the file's name ("empty.ini holds no text").
std::string ConfigurationRefusal(std::string_view text);

}  // namespace kuv
