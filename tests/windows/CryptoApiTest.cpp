// The cryptographic seam on the Windows CryptoAPI, against answers
// computed with OpenSSL on Linux: the firmware images' RC4, which no file
// exchanged between the builds covers. (The configuration files' AES is
// checked by files-under-wine.sh in both directions.) And the key set the
// configuration files need, made on first use.
#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/Crypto.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace kuv;

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(CryptoApi, Md5) {
    crypto::TMd5Digest d{};
    ASSERT_TRUE(crypto::Md5(Bytes("abc"), d));
    EXPECT_EQ(Hex(d), "900150983cd24fb0d6963f7d28e17f72");
}

// RC4 under the MD5 of the key material, over more than one of the pieces
// the provider is fed in; the same call deciphers.
TEST(CryptoApi, Rc4AsOpensslComputesIt) {
    std::string material;
    for (int i = 0; i < 37; ++i) material += char(i * 13 + 1);
    std::string data;
    for (int i = 0; i < 700; ++i) data += char(i % 251);
    std::string ours = data;
    const std::span<std::uint8_t> buffer(reinterpret_cast<std::uint8_t*>(ours.data()), ours.size());

    ASSERT_TRUE(crypto::Rc4Cipher(Bytes(material), buffer));
    EXPECT_EQ(Hex(buffer.first(16)), "7ceb63a25f97186da70a9c70611ccbc6");
    crypto::TMd5Digest d{};
    ASSERT_TRUE(crypto::Md5(buffer, d));
    EXPECT_EQ(Hex(d), "d12a45068f82b6839f7ae024c8887034");

    ASSERT_TRUE(crypto::Rc4Cipher(Bytes(material), buffer));
    EXPECT_EQ(ours, data);
}

TEST(CryptoApi, RandomBytesFillTheBuffer) {
    std::uint8_t a[256] = {}, b[256] = {};
    ASSERT_TRUE(crypto::RandomBytes(a));
    ASSERT_TRUE(crypto::RandomBytes(b));
    EXPECT_NE(Hex(a), Hex(b));
}

// The configuration files' key set is created by the first program that
// needs it. Programs that find it missing at the same moment (the first
// run, KUV-Plus and kuv-tool together) all get it: one creates it, the
// others open what it created.
TEST(CryptoApi, KeySetMissingForSeveralAtOnceServesThemAll) {
    HCRYPTPROV gone = 0;
    CryptAcquireContextW(&gone, L"UBAHTT", MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET);
    const std::string text(4000, 'K');
    std::atomic<int> saved{0};
    std::vector<std::thread> programs;
    for (int i = 0; i < 8; ++i)
        programs.emplace_back([&] {
            std::string container;
            if (TextToContainer(text, container) && ContainerToText(container) == text) ++saved;
        });
    for (auto& p : programs) p.join();
    EXPECT_EQ(saved, 8);
}
