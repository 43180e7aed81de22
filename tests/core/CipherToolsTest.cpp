// Our containers checked with independent programs: the key derived with
// "openssl dgst", the cipher undone with "openssl enc", the packed block
// unpacked with "xz"; and the other way round, a container enciphered by
// "openssl enc" read by us. Also the RC4 service of the firmware images.
#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/Crypto.h"
#include "TempDir.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kuv::test {
namespace {

const std::string kConfigText =
    "[Default]\r\nPAR00R00=0001\r\nPAR0FR00=0005\r\nPAR10R00=0001_0002_0003_0004\r\n"
    "PAR2DR00=004B_0075_0076_0053_0074_0061_006E_0064_0061_0072_0064\r\n\r\n";

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class CipherTools : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("openssl")) GTEST_SKIP() << "openssl is not installed: cannot check the cipher independently";
    }

    bool Run(const std::string& command) const { return dir.Shell(command); }
    std::string Read(const std::string& name) const { return dir.Read(name); }

    // The AES key of a key header, computed by openssl alone: D = MD5(header),
    // key = MD5(64 bytes of 0x36 with the first 16 XORed with D).
    std::string OpensslKey(const std::string& header) const {
        dir.Write("header.bin", header);
        if (!Run("openssl dgst -md5 -binary header.bin > d.bin")) return "";
        const std::string d = Read("d.bin");
        if (d.size() != 16) return "";
        std::string b(64, '\x36');
        for (int i = 0; i < 16; ++i) b[std::size_t(i)] = char(b[std::size_t(i)] ^ d[std::size_t(i)]);
        dir.Write("b.bin", b);
        if (!Run("openssl dgst -md5 -binary b.bin > key.bin")) return "";
        return Read("key.bin");
    }

    TTempDir dir;
};

const std::string kZeroIv = "00000000000000000000000000000000";

TEST_F(CipherTools, OpensslDeciphersOurContainerAndXzUnpacksIt) {
    ASSERT_TRUE(SaveCipherFile(kConfigText, dir.File("cfg.c40")));
    const std::string file = Read("cfg.c40");
    const std::string key = OpensslKey(file.substr(0, kKeyHeaderBytes));
    ASSERT_EQ(key.size(), 16u);

    crypto::TAesKey ours{};
    ASSERT_TRUE(crypto::DeriveAesKey(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), std::size_t(kKeyHeaderBytes)), ours));
    EXPECT_EQ(Hex(std::string(ours.begin(), ours.end())), Hex(key));

    dir.Write("cipher.bin", file.substr(kKeyHeaderBytes));
    ASSERT_TRUE(Run("openssl enc -d -aes-128-cbc -K " + Hex(key) + " -iv " + kZeroIv +
                    " -in cipher.bin -out plain.bin"));
    const std::string plain = Read("plain.bin");
    // Packed block, then the further byte 0.
    ASSERT_GT(plain.size(), kPackedHeaderSize + 1);
    EXPECT_EQ(plain.back(), '\0');
    EXPECT_EQ(std::uint8_t(plain[0]), kPackedPropertiesByte);

    if (!HaveTool("xz")) GTEST_SKIP() << "xz is not installed: cannot unpack the block independently";
    dir.Write("block.lzma", plain.substr(0, plain.size() - 1));
    ASSERT_TRUE(Run("xz --format=lzma -dc block.lzma > text.txt"));
    EXPECT_EQ(Read("text.txt"), kConfigText);
}

TEST_F(CipherTools, WeReadAContainerEncipheredByOpenssl) {
    // Plain-form plaintext (text + NUL) under a header of our choosing.
    std::string header(kKeyHeaderBytes, '\0');
    header[0] = char(kContainerMarker);
    for (int i = 1; i < kKeyHeaderBytes; ++i) header[std::size_t(i)] = char(i * 7 + 3);
    const std::string key = OpensslKey(header);
    ASSERT_EQ(key.size(), 16u);
    dir.Write("plain.bin", kConfigText + std::string(1, '\0'));
    ASSERT_TRUE(Run("openssl enc -aes-128-cbc -K " + Hex(key) + " -iv " + kZeroIv + " -in plain.bin -out cipher.bin"));
    EXPECT_EQ(ContainerToText(header + Read("cipher.bin")), kConfigText);
}

TEST_F(CipherTools, Rc4MatchesOpensslUnderTheMd5OfTheKeyMaterial) {
    if (!Run("openssl list -cipher-algorithms -provider legacy -provider default 2>/dev/null | grep -qi rc4"))
        GTEST_SKIP() << "openssl has no legacy provider with RC4";
    std::string material;
    for (int i = 0; i < 37; ++i) material += char(i * 13 + 1);
    std::string data;  // longer than one 255-byte piece
    for (int i = 0; i < 700; ++i) data += char(i % 251);

    dir.Write("material.bin", material);
    ASSERT_TRUE(Run("openssl dgst -md5 -binary material.bin > rc4key.bin"));
    dir.Write("data.bin", data);
    ASSERT_TRUE(Run("openssl enc -rc4 -provider legacy -provider default -K " + Hex(Read("rc4key.bin")) +
                    " -in data.bin -out rc4.bin"));

    std::string ours = data;
    ASSERT_TRUE(crypto::Rc4Cipher(std::span(reinterpret_cast<const std::uint8_t*>(material.data()), material.size()),
                                  std::span(reinterpret_cast<std::uint8_t*>(ours.data()), ours.size())));
    EXPECT_EQ(Hex(ours), Hex(Read("rc4.bin")));
    // The same call deciphers.
    ASSERT_TRUE(crypto::Rc4Cipher(std::span(reinterpret_cast<const std::uint8_t*>(material.data()), material.size()),
                                  std::span(reinterpret_cast<std::uint8_t*>(ours.data()), ours.size())));
    EXPECT_EQ(ours, data);
}

}  // namespace
}  // namespace kuv::test
