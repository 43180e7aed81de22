// Our firmware images checked with independent programs: the key hashed by
// "openssl dgst", the text deciphered by "openssl enc -rc4", and the
// program memory of the records rebuilt by "objcopy -I srec".
#include "KuvPlus/files/FirmwareImage.h"
#include "TempDir.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace kuv::test {
namespace {

// Runs "command -v" through the shell; std::system gives 0 only when the shell found the program,
// so any other status counts as missing.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class FirmwareTools : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here needs both programs, so the fixture skips rather than fails on a machine
        // without them.
        if (!HaveTool("openssl") || !HaveTool("objcopy")) GTEST_SKIP() << "openssl or objcopy is not installed";
        // Fills 3000 consecutive addresses from 0x8000 with a byte pattern (i = 9 gives 9 * 31 + 7
        // = 286, kept as 30), so memory holds a single run, which the objcopy test relies on.
        for (size_t i = 0; i < 3000; ++i) memory.Store(uint32_t(0x8000 + i), uint8_t(i * 31 + 7));
        TFirmwareDescriptor d;
        d.Family = 0x30;
        d.Model = 0x60;
        d.SubModels = 0xF8;
        d.Version = 0x0101;
        text = BuildFirmwareText(memory, 0x8000, d, "KUV40 TOOLS");
    }
    bool Run(const std::string& command) const { return dir.Shell(command); }
    std::string Read(const std::string& name) const { return dir.Read(name); }

    TTempDir dir;
    TProgramMemory memory;
    std::string text;
};

TEST_F(FirmwareTools, OpensslDeciphersOurImageWithTheSelectedKeyBytesHashed) {
    ASSERT_TRUE(SaveFirmwareImage(text, dir.File("image.m40")));
    const std::string file = Read("image.m40");
    // The header reaches offset 166: sixteen mask bytes from offset 22, then sixteen groups of
    // eight bytes from 38, and 38 + 8 * 16 = 166 is where the enciphered body starts.
    ASSERT_GT(file.size(), 166u);
    std::string selected;
    // For mask byte j, each set bit i picks byte 38 + 8j + i; the picked bytes, in that order, are
    // what gets hashed.
    for (size_t j = 0; j < 16; ++j)
        for (int i = 0; i < 8; ++i)
            if (uint8_t(file[22 + j]) & (1u << i)) selected += file[38 + 8 * j + size_t(i)];
    dir.Write("selected.bin", selected);
    dir.Write("body.bin", file.substr(166));
    // sed strips the label openssl prints before the digest, leaving the hex digits and a line
    // end.
    ASSERT_TRUE(Run("openssl dgst -md5 -hex selected.bin | sed 's/.*= *//' > key.hex"));
    std::string key = Read("key.hex");
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    // An MD5 digest is 16 bytes, so 32 hex digits, which is the key length passed to -K.
    ASSERT_EQ(key.size(), 32u);
    // OpenSSL 3 keeps RC4 in its legacy provider; the default provider is named as well so the
    // rest of the command still has its algorithms.
    ASSERT_TRUE(Run("openssl enc -d -rc4 -K " + key +
                    " -provider legacy -provider default -in body.bin -out text.s19 2>err.txt"))
        << Read("err.txt");
    EXPECT_EQ(Read("text.s19"), text);
}

TEST_F(FirmwareTools, ObjcopyRebuildsTheProgramMemoryFromOurRecords) {
    dir.Write("text.s19", text);
    ASSERT_TRUE(Run("objcopy -I srec -O binary text.s19 memory.bin 2>err.txt")) << Read("err.txt");
    const std::string binary = Read("memory.bin");
    // objcopy -O binary writes the span from the lowest to the highest address, so this comparison
    // only holds for one contiguous run.
    ASSERT_EQ(memory.Runs().size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(binary.begin(), binary.end()), memory.Runs()[0].Bytes);
}

}  // namespace
}  // namespace kuv::test
