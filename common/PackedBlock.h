// The packed block: LZMA-compressed bytes with a header that says how to
// unpack them. Configuration texts are packed this way before they are
// enciphered, and the updater's packed program files are packed blocks as
// they stand. Any decoder of the classic ".lzma" layout reads a block whose
// length is known.
//
//   offset  size  content
//   0       1     properties byte 0x5D: (pb * 5 + lp) * 9 + lc, lc 3, lp 0, pb 2
//   1       4     dictionary size, little-endian: 0x01000000 (16 MiB)
//   5       4     length of the unpacked data, little-endian
//   9       4     zero (upper half of a 64-bit length); ignored on reading
//   13      ...   raw LZMA stream without end marker
//
// Every block is written with the same encoder settings, whatever its size:
// level 5, 16 MiB dictionary, lc 3, lp 0, pb 2, 32 fast bytes, one thread.
// The encoder sizes its match tables to the input (an input shorter than the
// dictionary never needs more of it), while the header always announces the
// 16 MiB, so every block reads the same in any decoder.
// Blocks are held in std::string as plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kuv {

inline constexpr std::size_t kPackedHeaderSize = 13;          // bytes before the LZMA stream
inline constexpr std::size_t kPackedDictionaryOffset = 1;     // dictionary size, 4 bytes LE
inline constexpr std::size_t kPackedLengthOffset = 5;         // unpacked length, 4 bytes LE
inline constexpr std::uint8_t kPackedPropertiesByte = 0x5D;   // lc 3, lp 0, pb 2
inline constexpr std::uint32_t kPackedDictionaryBytes = 1u << 24;

// Packs `data` into `block`. The stream must fit in data.size() + 1 bytes:
// an empty or very short input, or one that does not compress, cannot be
// packed. Returns false (and an empty block) on any encoder failure.
bool LzmaPack(std::string_view data, std::string& block);

// Unpacks `block` into `data`: exactly the length stored at offset 5, decoded
// from offset 13 on; bytes after the stream are ignored. std::string keeps a
// NUL after the bytes. Returns false (and empty data) when the header is
// short, the properties are unusable, the stream is corrupt or ends before
// that many bytes were produced.
bool LzmaUnpack(std::string_view block, std::string& data);

}  // namespace kuv
