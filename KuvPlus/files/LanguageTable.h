// Language tables beside the program.
//
// "Languages.dll" (a data file despite its name); numbers are uint32 little
// endian, offsets from the start of the file:
//   offset 0      8 x n   for each table i: start offset (8i), end offset (8i+4)
//   offset 8 x n  rest    the scrambled table blocks, table 0 first
// count = (first value - 4) / 4; index i is accepted when 2i < count and the
// file holds the pair at 8i. A block of 2m bytes B scrambles m bytes T:
//   T[0] = B[0] ^ B[1],  T[i] = B[2i-1] ^ B[2i] ^ B[2i+1]  (1 <= i < m)
// (an odd last byte is ignored). T is UTF-16LE; T[0..1] are skipped, the
// text runs from T[2] to the first NUL unit or the end, and is INI text.
//
// "Languages.ini": one plain INI text; a byte-order mark selects UTF-8 or
// UTF-16, without one the text is in the single-byte code page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kuv {

// Reads table `index` of a language library into UTF-8 INI text. False (and
// empty text) when the file is missing or unreadable, the index is not
// accepted, or the block is empty or lies outside the file.
bool ReadLanguageLibrary(const std::string& path, int index, std::string& utf8Text);

// Reads a plain language file into UTF-8 text. False when it cannot be read.
bool ReadLanguageIni(const std::string& path, std::string& utf8Text);

// Builds a language library from UTF-8 INI texts, table 0 first. The free
// bytes of the scrambling come from `randomByte`. Each block holds a UTF-16
// byte-order mark and the text, without terminator. Throws std::length_error
// when the library would not fit 32-bit offsets.
std::string BuildLanguageLibrary(const std::vector<std::string>& utf8Tables,
                                 const std::function<uint8_t()>& randomByte);

// The checks and the descrambling of ReadLanguageLibrary, on the bytes of a
// language library held in memory. Never allocates more than `file` holds.
bool LanguageLibraryText(std::string_view file, int index, std::string& utf8Text);

// The bytes of a plain language file as UTF-8 text: a UTF-8 byte-order mark
// is dropped, a UTF-16 one (either byte order) selects UTF-16, no mark means
// Windows-1252. The text ends at the first NUL character; malformed UTF-8
// and lone UTF-16 surrogates become U+FFFD.
std::string LanguageIniText(std::string_view bytes);

bool IsValidUtf8(std::string_view text);

}  // namespace kuv
