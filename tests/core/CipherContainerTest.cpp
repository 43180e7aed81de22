// The cipher container: saving and loading, what loads as the empty text,
// the plain form, and what cannot be saved.
#include "KuvPlus/files/CipherContainer.h"
#include "TempDir.h"
#include "common/CodePage.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kuv::test {
namespace {

const std::string kConfigText =
    "[Default]\r\nPAR0FR00=0005\r\nPAR10R00=0001_0002_0003_0004\r\nPAR2DR00=004B_0075_0076_0034\r\n"
    "PAR11R00=0000_0000_0000_0000_0000_0000_0000_0000\r\n\r\n";

// Enciphers `plaintext` behind a fresh key header, as a writer would.
std::string Encipher(const std::string& plaintext) {
    std::string buffer(kKeyHeaderBytes, '\0');
    buffer += plaintext;
    const int capacity = int(buffer.size()) + 16;
    buffer.resize(std::size_t(capacity));
    int length = int(kKeyHeaderBytes + plaintext.size());
    EXPECT_TRUE(CipherBuffer(reinterpret_cast<std::uint8_t*>(buffer.data()), length, false, capacity));
    buffer.resize(std::size_t(length));
    return buffer;
}

// The plaintext of a container, or "" when it does not decipher.
std::string Decipher(std::string container) {
    int length = int(container.size());
    if (!CipherBuffer(reinterpret_cast<std::uint8_t*>(container.data()), length, true, length)) return "";
    return container.substr(kKeyHeaderBytes, std::size_t(length - kKeyHeaderBytes));
}

class CipherContainer : public ::testing::Test {
protected:
    TTempDir dir;
};

TEST_F(CipherContainer, TwoSavesOfOneTextDifferAndBothLoadBack) {
    ASSERT_TRUE(SaveCipherFile(kConfigText, dir.File("a.c40")));
    ASSERT_TRUE(SaveCipherFile(kConfigText, dir.File("b.c40")));
    std::string a, b;
    ASSERT_TRUE(ReadWholeFile(dir.File("a.c40"), a));
    ASSERT_TRUE(ReadWholeFile(dir.File("b.c40"), b));
    EXPECT_NE(a.substr(0, kKeyHeaderBytes), b.substr(0, kKeyHeaderBytes));
    EXPECT_NE(a.substr(kKeyHeaderBytes), b.substr(kKeyHeaderBytes));
    EXPECT_EQ(std::uint8_t(a[0]), kContainerMarker);
    EXPECT_EQ((a.size() - kKeyHeaderBytes) % 16, 0u);
    EXPECT_EQ(LoadCipherFile(dir.File("a.c40")), kConfigText);
    EXPECT_EQ(LoadCipherFile(dir.File("b.c40")), kConfigText);
}

TEST_F(CipherContainer, TextPassesThroughTheSingleByteCodePage) {
    const std::string text = kConfigText + "[Note]\r\nOfficina=Città € Müller\r\nKanji=日本\r\n" + kConfigText;
    const std::string expected = kConfigText + "[Note]\r\nOfficina=Città € Müller\r\nKanji=??\r\n" + kConfigText;
    std::string container;
    ASSERT_TRUE(TextToContainer(text, container));
    EXPECT_EQ(ContainerToText(container), expected);
    // One byte per character inside: "€" is 0x80.
    std::string unpacked;
    ASSERT_TRUE(LzmaUnpack(Decipher(container), unpacked));
    EXPECT_NE(unpacked.find("Citt\xE0 \x80 M\xFCller"), std::string::npos);
}

TEST_F(CipherContainer, SavingReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    dir.Write("cfg.c40", "an older file");
    ASSERT_TRUE(SaveCipherFile(kConfigText, dir.File("cfg.c40")));
    EXPECT_EQ(LoadCipherFile(dir.File("cfg.c40")), kConfigText);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(CipherContainer, TextThatDoesNotPackIntoItsLengthPlusOneIsNotSaved) {
    // Every byte value of the code page, in random order: nothing to compress.
    std::string noisyBytes;
    unsigned x = 12345;
    while (noisyBytes.size() < 4096) {
        x = x * 1103515245u + 12345u;
        const auto b = std::uint8_t(x >> 16);
        if (b != 0 && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) noisyBytes += char(b);
    }
    const std::string noisy = Cp1252ToUtf8(noisyBytes);
    for (const std::string& text : {std::string(), std::string("[D]"), noisy}) {
        dir.Write("keep.c40", "the previous file");
        EXPECT_FALSE(SaveCipherFile(text, dir.File("keep.c40"))) << text.size() << " bytes";
        std::string kept;
        ASSERT_TRUE(ReadWholeFile(dir.File("keep.c40"), kept));
        EXPECT_EQ(kept, "the previous file") << "a failed save must leave the old file whole";
    }
}

TEST_F(CipherContainer, SavingIntoAMissingFolderFails) {
    EXPECT_FALSE(SaveCipherFile(kConfigText, dir.File("no-such-folder/cfg.c40")));
}

TEST_F(CipherContainer, DamagedContainersLoadAsTheEmptyText) {
    std::string good;
    ASSERT_TRUE(TextToContainer(kConfigText, good));
    ASSERT_EQ(ContainerToText(good), kConfigText);

    // The last padding byte is p = 16 - n % 16 for a plaintext of n bytes. In
    // CBC it is XORed with the same byte of the cipher block before it, so
    // XORing that byte with p turns the padding byte into 0, which is never
    // valid.
    const std::size_t n = Decipher(good).size();
    std::string badPadding = good;
    badPadding[good.size() - 17] = char(badPadding[good.size() - 17] ^ char(16 - n % 16));

    std::string wrongMarker = good;
    wrongMarker[0] = char(0xE0);
    std::string alteredHeader = good;
    alteredHeader[100] = char(alteredHeader[100] ^ 0x01);

    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"wrong marker, rest intact", wrongMarker},
        {"one key-header byte altered", alteredHeader},
        {"shorter than 272 bytes", good.substr(0, kMinContainerBytes - 1)},
        {"key header only", good.substr(0, kKeyHeaderBytes)},
        {"length after the header not a multiple of 16", good.substr(0, good.size() - 1)},
        {"bad padding", badPadding},
        {"empty", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ContainerToText(c.bytes), "") << c.what;
}

TEST_F(CipherContainer, MissingFileLoadsAsTheEmptyText) {
    EXPECT_EQ(LoadCipherFile(dir.File("absent.c40")), "");
}

TEST_F(CipherContainer, PlainFormIsTakenAsItStands) {
    const struct {
        const char* what;
        std::string plaintext;
        std::string text;
    } cases[] = {
        {"ends with NUL", "[Default]\r\nPAR0FR00=0005\r\n" + std::string(1, '\0'), "[Default]\r\nPAR0FR00=0005\r\n"},
        {"stops at the first NUL", "[Default]\r\nA=1\r\n" + std::string(1, '\0') + "junk", "[Default]\r\nA=1\r\n"},
        {"no NUL at all", "[Default]\r\nB=\xE8\r\n", "[Default]\r\nB=è\r\n"},
        // Byte 8 is not "]": taken for a packed block, which it is not.
        {"eight-letter section", "[Settings]\r\nA=1\r\n" + std::string(1, '\0'), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ContainerToText(Encipher(c.plaintext)), c.text) << c.what;
}

TEST_F(CipherContainer, TheByteAfterThePackedBlockIsIgnored) {
    std::string block;
    ASSERT_TRUE(LzmaPack(kConfigText, block));
    for (const char further : {'\0', '\x5A', '\xFF'})
        EXPECT_EQ(ContainerToText(Encipher(block + further)), kConfigText) << int(further);
    // A packed block cut by one byte does not unpack.
    EXPECT_EQ(ContainerToText(Encipher(block.substr(0, block.size() - 1))), "");
}

TEST_F(CipherContainer, CipherBufferLengthsAndCapacity) {
    // 256 + 20 bytes encipher to 256 + 32; 256 + 32 to 256 + 48.
    for (const int dataLength : {20, 32}) {
        const int padded = (dataLength / 16 + 1) * 16;
        std::string buffer(std::size_t(kKeyHeaderBytes + padded), 'x');
        int length = kKeyHeaderBytes + dataLength;
        ASSERT_TRUE(CipherBuffer(reinterpret_cast<std::uint8_t*>(buffer.data()), length, false, int(buffer.size())));
        EXPECT_EQ(length, kKeyHeaderBytes + padded);
        ASSERT_TRUE(CipherBuffer(reinterpret_cast<std::uint8_t*>(buffer.data()), length, true, length));
        EXPECT_EQ(length, kKeyHeaderBytes + dataLength);
        EXPECT_EQ(buffer.substr(kKeyHeaderBytes, std::size_t(dataLength)), std::string(std::size_t(dataLength), 'x'));

        // One byte less room than the padding needs.
        std::string tight(std::size_t(kKeyHeaderBytes + padded - 1), 'x');
        int tightLength = kKeyHeaderBytes + dataLength;
        EXPECT_FALSE(CipherBuffer(reinterpret_cast<std::uint8_t*>(tight.data()), tightLength, false, int(tight.size())));
    }
}

}  // namespace
}  // namespace kuv::test
