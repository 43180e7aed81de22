// The Windows build's publication check (plain C++ SHA-256 and Ed25519,
// cross-checked against OpenSSL in the Linux build's update suite) on this
// build's compiler: published vectors, and a changed bit refused.
#include "KuvUpdate/Engine/Signature.h"
#include "SignatureVectors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kuv::test::PublishedSignatures;
using kuv::test::TSignatureVector;

TEST(WindowsSignature, HashesAsPublished) {
    using kuv::update::Sha256Hex;
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(WindowsSignature, ChecksSignaturesAsPublished) {
    ASSERT_TRUE(kuv::update::SignatureCheckAvailable());
    const std::vector<TSignatureVector> v = PublishedSignatures();
    for (const TSignatureVector& one : v) EXPECT_TRUE(kuv::update::VerifyEd25519(one.key, one.message, one.signature));
    EXPECT_FALSE(kuv::update::VerifyEd25519(v[1].key, "\x73", v[1].signature));
    EXPECT_FALSE(kuv::update::VerifyEd25519(v[0].key, v[1].message, v[1].signature));
    std::string changed = v[1].signature;
    changed[40] ^= 4;
    EXPECT_FALSE(kuv::update::VerifyEd25519(v[1].key, v[1].message, changed));
}

}  // namespace
