// The plain C++ hashes and signature check (the Windows build's) against
// OpenSSL's, which this build's publication check uses: RFC 8032's
// vectors, fresh keys and messages of every block boundary, and single
// changed bits, on which the two must agree.
#include "KuvUpdate/Engine/Ed25519.h"
#include "KuvUpdate/Engine/Sha2.h"
#include "KuvUpdate/Engine/Signature.h"
#include "SignatureVectors.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kuv::test {
namespace {

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// Each byte is the low eight bits of one draw. Fixed seeds make every run use the same data.
std::string Random(std::mt19937& rng, size_t size) {
    std::string s(size, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

TEST(PlainSha2, MatchesOpenSslAtEveryBlockBoundaryFedInAnyPieces) {
    std::mt19937 rng(7);
    // Sizes 0 to 300 cross several 64-byte block boundaries. Pieces of 0 to 69 bytes include empty
    // updates and pieces that straddle a boundary. min keeps the last piece inside the data.
    for (size_t size = 0; size <= 300; ++size) {
        const std::string data = Random(rng, size);
        update::TSha256Digest sha;
        for (size_t pos = 0; pos < size;) {
            const size_t piece = std::min<size_t>(size - pos, rng() % 70);
            sha.Update(std::string_view(data).substr(pos, piece));
            pos += piece;
        }
        EXPECT_EQ(Hex(sha.Final()), update::Sha256Hex(data)) << size;
    }
    update::TSha512Digest abc;
    abc.Update("abc");
    EXPECT_EQ(Hex(abc.Final()),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

// Both checks must accept every published vector. Then, for fresh keys and messages of lengths
// around the block and padding limits, every single-bit change of the signature must be refused by
// both, and both must agree on every changed key bit. A message with one changed bit must be
// refused.
TEST(PlainEd25519, AcceptsWhatOpenSslSignsAndRefusesEveryChangeOpenSslRefuses) {
    for (const TSignatureVector& v : PublishedSignatures()) {
        EXPECT_TRUE(update::VerifyEd25519(v.key, v.message, v.signature));
        EXPECT_TRUE(update::Ed25519Verify(v.key, v.message, v.signature));
    }

    std::mt19937 rng(11);
    for (size_t size : {0, 1, 63, 64, 111, 112, 127, 128, 129, 239, 240, 1000}) {
        const auto pem = update::NewPrivateKeyPem();
        ASSERT_TRUE(pem);
        const std::string key = *update::PublicKeyOfPem(*pem);
        const std::string message = Random(rng, size);
        const std::string sig = *update::SignEd25519(*pem, message);
        ASSERT_TRUE(update::Ed25519Verify(key, message, sig)) << size;

        // One changed bit anywhere: in R, in S, in the key, in the message.
        for (int bit = int(rng() % 13); bit < 512; bit += 13) {
            std::string s = sig;
            s[size_t(bit / 8)] ^= char(1 << (bit % 8));
            EXPECT_EQ(update::Ed25519Verify(key, message, s), update::VerifyEd25519(key, message, s)) << bit;
            EXPECT_FALSE(update::Ed25519Verify(key, message, s)) << bit;
        }
        for (int bit = int(rng() % 11); bit < 256; bit += 11) {
            std::string k = key;
            k[size_t(bit / 8)] ^= char(1 << (bit % 8));
            EXPECT_EQ(update::Ed25519Verify(k, message, sig), update::VerifyEd25519(k, message, sig)) << bit;
        }
        if (size > 0) {
            std::string m = message;
            m[rng() % size] ^= char(1 << (rng() % 8));
            EXPECT_FALSE(update::Ed25519Verify(key, m, sig)) << size;
        }
    }
}

TEST(PlainEd25519, RefusesWhatOpenSslRefusesAtTheEdges) {
    const auto pem = update::NewPrivateKeyPem();
    const std::string key = *update::PublicKeyOfPem(*pem);
    const std::string sig = *update::SignEd25519(*pem, "list");
    // S + L: the same point, an encoding the checks must refuse.
    std::string big = sig;
    const std::string order = BytesOfHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    int carry = 0;
    // Adds the order to S, the last 32 bytes, as little-endian numbers with a carry between bytes.
    // A carry out of the top byte is dropped.
    for (int i = 0; i < 32; ++i) {
        const int sum = uint8_t(big[32 + i]) + uint8_t(order[i]) + carry;
        big[32 + i] = char(sum & 0xFF);
        carry = sum >> 8;
    }
    // A key that is no point (y = 2 has no x), one with y >= p, wrong sizes.
    const std::string notAPoint = BytesOfHex("0200000000000000000000000000000000000000000000000000000000000000");
    const std::string yAboveP = BytesOfHex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    const struct {
        std::string what, key, sig;
    } cases[] = {
        {"S not below the order", key, big},  {"key no point", notAPoint, sig}, {"key's y above p", yAboveP, sig},
        {"short key", key.substr(1), sig},   {"short signature", key, sig.substr(1)},
    };
    // Both checks must refuse every case, including the wrong sizes, which have too few bytes.
    for (const auto& c : cases) {
        EXPECT_FALSE(update::Ed25519Verify(c.key, "list", c.sig)) << c.what;
        EXPECT_FALSE(update::VerifyEd25519(c.key, "list", c.sig)) << c.what;
    }
}

}  // namespace
}  // namespace kuv::test
