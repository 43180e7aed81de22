// The cryptographic services of the file formats, behind one small seam:
// CryptoPosix.cpp (OpenSSL libcrypto) and CryptoWin32.cpp (CryptoAPI).
// Every call acquires and releases its own context, hash and key.
//
// Keys are never stored: they are derived from material in the file itself,
// the way the CryptoAPI's CryptDeriveKey derives them from an MD5 hash.
//   AES-128 (configuration containers): D = MD5(material); the key is the
//     first 16 bytes of MD5(B), B being 64 bytes of 0x36 whose first 16 bytes
//     are XORed with D.
//   RC4, 128 bits (firmware images): the key is D itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kuv::crypto {

using TMd5Digest = std::array<std::uint8_t, 16>;
using TAesKey = std::array<std::uint8_t, 16>;

inline constexpr int kAesBlockBytes = 16;

// Fills `out` from the operating system's cryptographic random generator.
bool RandomBytes(std::span<std::uint8_t> out);

bool Md5(std::span<const std::uint8_t> data, TMd5Digest& digest);

// AES-128 in CBC mode with an all-zero initialisation vector and PKCS#7
// padding, in place, under the key derived from `keyMaterial` (above).
// Enciphering: `length` bytes become the padded length (always a whole block
// more than a multiple of 16), which must fit in `capacity`. Deciphering:
// `length` must be a non-zero multiple of 16 and becomes the unpadded length;
// bad padding fails. False on any failure; the data is then undefined.
bool AesCipher(std::span<const std::uint8_t> keyMaterial, std::uint8_t* data, int& length,
               int capacity, bool decipher);

// RC4 in place (the same call enciphers and deciphers) under the 128-bit key
// derived from `keyMaterial` (above), as one continuous key stream.
bool Rc4Cipher(std::span<const std::uint8_t> keyMaterial, std::span<std::uint8_t> data);

// The AES-128 key AesCipher uses for `keyMaterial`, for tools and checks
// with other programs; built on Md5 alone.
inline bool DeriveAesKey(std::span<const std::uint8_t> keyMaterial, TAesKey& key) {
    TMd5Digest d{};
    if (!Md5(keyMaterial, d)) return false;
    std::array<std::uint8_t, 64> b{};
    b.fill(0x36);
    for (std::size_t i = 0; i < d.size(); ++i) b[i] ^= d[i];
    TMd5Digest k{};
    if (!Md5(b, k)) return false;
    key = k;
    return true;
}

}  // namespace kuv::crypto
