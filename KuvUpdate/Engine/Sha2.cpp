// FIPS 180-4: the round constants are the first bits of the fractional
// parts of the cube roots of the first primes, the initial states those of
// their square roots.
#include "KuvUpdate/Engine/Sha2.h"

#include <algorithm>

namespace kuv::update {

namespace {

constexpr uint32_t kRound256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
constexpr uint32_t kInitial256[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
constexpr uint64_t kRound512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};
constexpr uint64_t kInitial512[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// What differs between the two: constants and rotation counts (the two
// "large" sums of the rounds, and the two "small" ones of the message
// schedule, whose third count is a plain shift).
template <typename Kind>
struct TParams;
// The SHA-256 side: 32-bit words, 64 round constants, and its own rotation counts.
template <>
struct TParams<TSha256Kind> {
    static constexpr const uint32_t* kRound = kRound256;
    static constexpr const uint32_t* kInitial = kInitial256;
    // Rotation counts for the big sums of the rounds: kSum0 applies to the first working word,
    // kSum1 to the fifth.
    static constexpr int kSum0[3] = {2, 13, 22}, kSum1[3] = {6, 11, 25};
    // Schedule counts: the first two rotate, the third shifts, as Small uses them.
    static constexpr int kSmall0[3] = {7, 18, 3}, kSmall1[3] = {17, 19, 10};
};
// The SHA-512 side: 64-bit words, 80 round constants, and wider rotation counts.
template <>
struct TParams<TSha512Kind> {
    static constexpr const uint64_t* kRound = kRound512;
    static constexpr const uint64_t* kInitial = kInitial512;
    static constexpr int kSum0[3] = {28, 34, 39}, kSum1[3] = {14, 18, 41};
    static constexpr int kSmall0[3] = {1, 8, 7}, kSmall1[3] = {19, 61, 6};
};

template <typename W>
constexpr W Rotr(W x, int n) {
    // Every count passed in lies between 1 and the word width minus 1, so neither shift reaches
    // the full width; the casts keep the result within W.
    return W(x >> n) | W(x << (8 * int(sizeof(W)) - n));
}
template <typename W>
constexpr W Sum(W x, const int (&n)[3]) {
    return Rotr(x, n[0]) ^ Rotr(x, n[1]) ^ Rotr(x, n[2]);
}
template <typename W>
constexpr W Small(W x, const int (&n)[3]) {
    // Like Sum but the third term is a plain shift, so bits leave the word instead of wrapping.
    return Rotr(x, n[0]) ^ Rotr(x, n[1]) ^ (x >> n[2]);
}

}  // namespace

template <typename Kind>
TSha2Digest<Kind>::TSha2Digest() {
    // A fresh object starts from the fixed initial state of its kind.
    std::copy(TParams<Kind>::kInitial, TParams<Kind>::kInitial + 8, state_.begin());
}

template <typename Kind>
void TSha2Digest<Kind>::Block(const uint8_t* p) {
    using P = TParams<Kind>;
    // Room for the whole message schedule: 64 words for SHA-256, 80 for SHA-512.
    Word w[Kind::kRounds];
    for (size_t i = 0; i < 16; ++i) {
        w[i] = 0;
        // Loads the block as big-endian words: byte 0 becomes the highest byte of w[0].
        for (size_t j = 0; j < sizeof(Word); ++j) w[i] = Word(w[i] << 8) | p[sizeof(Word) * i + j];
    }
    // Each later word mixes four earlier ones; unsigned arithmetic wraps modulo the word size.
    for (int i = 16; i < Kind::kRounds; ++i)
        w[i] = w[i - 16] + Small(w[i - 15], P::kSmall0) + w[i - 7] + Small(w[i - 2], P::kSmall1);
    Word v[8];
    std::copy(state_.begin(), state_.end(), v);
    // v[0..7] are the eight working words; each round computes t1 from the fifth to eighth and t2
    // from the first three.
    for (int i = 0; i < Kind::kRounds; ++i) {
        const Word t1 = v[7] + Sum(v[4], P::kSum1) + ((v[4] & v[5]) ^ (~v[4] & v[6])) + P::kRound[i] + w[i];
        const Word t2 = Sum(v[0], P::kSum0) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
        // Shifts every working word one place down, dropping the eighth; the fifth place now holds
        // the old fourth word, so adding t1 gives old fourth plus t1.
        std::copy_backward(v, v + 7, v + 8);
        v[4] += t1;
        v[0] = t1 + t2;
    }
    // The block's result is added to the state, not stored, so blocks chain.
    for (size_t i = 0; i < 8; ++i) state_[i] += v[i];
}

template <typename Kind>
void TSha2Digest<Kind>::Update(std::string_view data) {
    // Counts bytes, not blocks, for the length Final appends.
    length_ += data.size();
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());
    size_t size = data.size();
    // Fills a partly filled buffer first; if the input cannot complete it, everything stays
    // buffered.
    if (buffered_ > 0) {
        const size_t take = std::min(size, kBlockBytes - buffered_);
        std::copy(in, in + take, buffer_.begin() + buffered_);
        buffered_ += take;
        in += take;
        size -= take;
        if (buffered_ < kBlockBytes) return;
        Block(buffer_.data());
        buffered_ = 0;
    }
    // Whole blocks are hashed straight from the input without copying.
    for (; size >= kBlockBytes; in += kBlockBytes, size -= kBlockBytes) Block(in);
    std::copy(in, in + size, buffer_.begin());
    // Afterwards fewer than kBlockBytes bytes are buffered, so Final always has room for the 0x80
    // byte.
    buffered_ = size;
}

template <typename Kind>
std::array<uint8_t, TSha2Digest<Kind>::kDigestBytes> TSha2Digest<Kind>::Final() {
    // 0x80, zeros, and the length in bits big-endian in the block's last
    // two words.
    const size_t lengthBytes = 2 * sizeof(Word);
    buffer_[buffered_++] = 0x80;
    // The length field needs 2*sizeof(Word) bytes: for SHA-256, 55 buffered bytes plus 0x80 fit in
    // one block, but 56 need a second.
    if (buffered_ > kBlockBytes - lengthBytes) {
        std::fill(buffer_.begin() + buffered_, buffer_.end(), 0);
        Block(buffer_.data());
        buffered_ = 0;
    }
    std::fill(buffer_.begin() + buffered_, buffer_.end(), 0);
    const uint64_t bits = length_ * 8;
    // Only the low 8 bytes of the length field are written; for SHA-512 the upper 8 stay zero from
    // the fill.
    for (size_t i = 0; i < 8; ++i) buffer_[kBlockBytes - 1 - i] = uint8_t(bits >> (8 * i));
    Block(buffer_.data());
    std::array<uint8_t, kDigestBytes> digest;
    // State words are emitted big-endian, first word first.
    for (size_t i = 0; i < kDigestBytes; ++i)
        digest[i] = uint8_t(state_[i / sizeof(Word)] >> (8 * (sizeof(Word) - 1 - i % sizeof(Word))));
    return digest;
}

// Both kinds are built here, which the extern declarations of the header rely on.
template class TSha2Digest<TSha256Kind>;
template class TSha2Digest<TSha512Kind>;

}  // namespace kuv::update
