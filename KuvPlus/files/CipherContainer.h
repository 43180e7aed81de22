// The cipher container: how configuration texts are kept on disk (custom
// configuration files "*.c40", and every configuration block of the
// resources file).
//
//   offset  size  content
//   0       1     marker 0xE1
//   1       255   random bytes from the system's cryptographic generator
//   256     C     AES-128-CBC, zero IV, PKCS#7 padding, of the plaintext;
//                 C = plaintext length rounded up to the next multiple of 16
//                 (a whole block of padding when it already is one)
//
// Bytes 0-255 are the key header; the key is derived from it alone
// (Crypto.h), so any copy of the program opens any container.
//
// Plaintext, one of:
//   packed form (written)    a packed block (common/PackedBlock.h), then one
//                            further byte: 0 when written, ignored when read
//   plain form (read only)   the text itself, then a NUL; recognised by
//                            byte 0 "[" and byte 8 "]" (a text opening with a
//                            seven-letter section such as "[Default]"); a
//                            packed block never matches, its byte 0 is 0x5D
//
// The text is stored in the single-byte code page Windows-1252; inside the
// program texts are UTF-8. Characters the code page lacks become "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/PackedBlock.h"

namespace kuv {

inline constexpr int kKeyHeaderBytes = 256;
inline constexpr std::uint8_t kContainerMarker = 0xE1;
// Key header plus one cipher block: nothing shorter can be a container.
inline constexpr std::size_t kMinContainerBytes = 272;

// Enciphers or deciphers a container in place. `buffer` holds the key header
// followed by the data; `length` counts both, `capacity` is the size of the
// buffer. Enciphering fills the key header with fresh random bytes and the
// marker. Deciphering requires the marker. On success `length` becomes 256
// plus the padded (enciphered) or unpadded (deciphered) data length; false on
// a wrong marker, a data length that is not a non-zero multiple of 16, bad
// padding, too little capacity or a failing cryptographic service.
bool CipherBuffer(std::uint8_t* buffer, int& length, bool decipher, int capacity);

// Builds the container bytes of `text` (UTF-8). False (and empty bytes) when
// the text does not pack into its own length plus one byte (an empty or very
// short text, or one that does not compress) or enciphering fails.
bool TextToContainer(std::string_view text, std::string& container);

// Writes `text` (UTF-8) as a container file. An existing file of that name
// is replaced only once the new one is completely written. False when the
// text does not pack into its own length plus one byte (an empty or very
// short text, or one that does not compress), or when enciphering or writing
// fails.
bool SaveCipherFile(std::string_view text, const std::string& fileName);

// The text (UTF-8) of a container file; empty on any failure.
std::string LoadCipherFile(const std::string& fileName);

// The text (UTF-8) of a container held in memory; empty when it is shorter
// than 272 bytes, does not decipher, or does not unpack.
std::string ContainerToText(std::string_view container);

}  // namespace kuv
