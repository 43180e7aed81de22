// SHA-256 and SHA-512 in plain C++, for the builds that have no OpenSSL
// (the Windows build): the hashes of downloaded files and the hash inside
// Ed25519 (Ed25519.h). Both take their input piece by piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kuv::update {

class TSha256Digest {
public:
    TSha256Digest();
    void Update(std::string_view data);
    // The 32-byte digest; the object is spent afterwards.
    std::array<uint8_t, 32> Final();

private:
    void Block(const uint8_t* block);
    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes so far
};

class TSha512Digest {
public:
    TSha512Digest();
    void Update(std::string_view data);
    // The 64-byte digest; the object is spent afterwards.
    std::array<uint8_t, 64> Final();

private:
    void Block(const uint8_t* block);
    std::array<uint64_t, 8> state_;
    std::array<uint8_t, 128> buffer_{};
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes so far (files of more than 2^61 bytes are not hashed here)
};

}  // namespace kuv::update
