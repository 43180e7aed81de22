// The Windows build's publication check (plain C++ SHA-256 and Ed25519,
// cross-checked against OpenSSL in the Linux build's update suite) on this
// build's compiler: published vectors, and a changed bit refused.
#include "KuvUpdate/Engine/Signature.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Bytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

TEST(WindowsSignature, HashesAsPublished) {
    using kuv::update::Sha256Hex;
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(WindowsSignature, ChecksSignaturesAsPublished) {
    ASSERT_TRUE(kuv::update::SignatureCheckAvailable());
    // RFC 8032, tests 1 and 2.
    const std::string key1 = Bytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const std::string sig1 = Bytes(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
        "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    const std::string key2 = Bytes("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const std::string sig2 = Bytes(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
        "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(kuv::update::VerifyEd25519(key1, "", sig1));
    EXPECT_TRUE(kuv::update::VerifyEd25519(key2, "\x72", sig2));
    EXPECT_FALSE(kuv::update::VerifyEd25519(key2, "\x73", sig2));
    EXPECT_FALSE(kuv::update::VerifyEd25519(key1, "\x72", sig2));
    std::string changed = sig2;
    changed[40] ^= 4;
    EXPECT_FALSE(kuv::update::VerifyEd25519(key2, "\x72", changed));
}

}  // namespace
