// SHA-256 and SHA-512 in plain C++, for the builds that have no OpenSSL
// (the Windows build): the hashes of downloaded files and the hash inside
// Ed25519 (Ed25519.h). One algorithm on 32-bit or 64-bit words; input is
// taken piece by piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kuv::update {

struct TSha256Kind {
    using Word = uint32_t;
    static constexpr int kRounds = 64;
};
struct TSha512Kind {
    using Word = uint64_t;
    static constexpr int kRounds = 80;
};

template <typename Kind>
class TSha2Digest {
public:
    using Word = typename Kind::Word;
    static constexpr size_t kBlockBytes = 16 * sizeof(Word);
    static constexpr size_t kDigestBytes = 8 * sizeof(Word);

    TSha2Digest();
    void Update(std::string_view data);
    // The digest; the object is spent afterwards.
    std::array<uint8_t, kDigestBytes> Final();

private:
    void Block(const uint8_t* block);
    std::array<Word, 8> state_;
    std::array<uint8_t, kBlockBytes> buffer_{};
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes so far (inputs of 2^61 bytes and more are not hashed here)
};

extern template class TSha2Digest<TSha256Kind>;
extern template class TSha2Digest<TSha512Kind>;
using TSha256Digest = TSha2Digest<TSha256Kind>;
using TSha512Digest = TSha2Digest<TSha512Kind>;

}  // namespace kuv::update
