// The packed block: exact header, what cannot be packed, what an unpacker
// must refuse, and a standard ".lzma" decoder (xz) reading our blocks.
#include "PeakResident.h"
#include "TempDir.h"
#include "common/FileUtil.h"
#include "common/PackedBlock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace kuv::test {
namespace {

// A configuration text of the usual kind: one "Default" section of
// PARxxRyy=hhhh_hhhh lines.
std::string ConfigText(int rows) {
    std::string text = "[Default]\r\n";
    char line[64];
    for (int i = 0; i < rows; ++i) {
        std::snprintf(line, sizeof line, "PAR%02XR%02X=%04X_%04X\r\n", i % 64, i / 64, (i * 37) & 0xFFFF,
                      (i * 101) & 0xFF);
        text += line;
    }
    return text + "\r\n";
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen() & 0xFF);
    return s;
}

std::uint32_t Le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(s[at + i]);
    return v;
}

void PutLe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(PackedBlock, HeaderIsTheFixedLzmaAloneHeaderAndUnpacksBack) {
    const std::string text = ConfigText(120);
    std::string block;
    ASSERT_TRUE(LzmaPack(text, block));
    ASSERT_GT(block.size(), kPackedHeaderSize);
    EXPECT_LE(block.size(), kPackedHeaderSize + text.size() + 1);
    const std::string expectedHead("\x5D\x00\x00\x00\x01", 5);
    EXPECT_EQ(block.substr(0, 5), expectedHead);
    EXPECT_EQ(Le32(block, 5), text.size());
    EXPECT_EQ(Le32(block, 9), 0u);

    std::string back;
    ASSERT_TRUE(LzmaUnpack(block, back));
    EXPECT_EQ(back, text);
}

TEST(PackedBlock, LargeTextUnpacksPastTheFirstOutputChunk) {
    const std::string text = ConfigText(20000);  // ~400 KB
    std::string block, back;
    ASSERT_TRUE(LzmaPack(text, block));
    ASSERT_TRUE(LzmaUnpack(block, back));
    EXPECT_EQ(back, text);
}

TEST(PackedBlock, BytesAfterTheStreamAreIgnored) {
    const std::string text = ConfigText(10);
    std::string block, back;
    ASSERT_TRUE(LzmaPack(text, block));
    ASSERT_TRUE(LzmaUnpack(block + "\xA5\x5A\xFF", back));
    EXPECT_EQ(back, text);
}

TEST(PackedBlock, InputThatDoesNotFitItsLengthPlusOneCannotBePacked) {
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"a few bytes", "abc"},
        {"random bytes", RandomBytes(4096, 7)},
    };
    for (const auto& c : cases) {
        std::string block = "stale";
        EXPECT_FALSE(LzmaPack(c.data, block)) << c.what;
        EXPECT_TRUE(block.empty()) << c.what;
    }
}

TEST(PackedBlock, BrokenBlocksAreRefused) {
    const std::string text = ConfigText(60);
    std::string good;
    ASSERT_TRUE(LzmaPack(text, good));

    std::string badProps = good;
    badProps[0] = char(0xE1);  // lc/lp/pb beyond 9*5*5
    std::string truncated = good.substr(0, good.size() - 8);
    std::string longer = good;
    PutLe32(longer, 5, std::uint32_t(text.size() + 1000));
    std::string huge = good;  // would be a 4 GiB output if allocated up front
    PutLe32(huge, 5, 0xFFFFFFFFu);
    std::string garbled = good;
    for (std::size_t i = kPackedHeaderSize + 1; i < garbled.size(); i += 3) garbled[i] = char(garbled[i] ^ 0x5A);

    const struct {
        const char* what;
        std::string block;
    } cases[] = {
        {"shorter than the header", good.substr(0, kPackedHeaderSize - 1)},
        {"unusable properties byte", badProps},
        {"stream cut short", truncated},
        {"length beyond the stream", longer},
        {"4 GiB length", huge},
        {"garbled stream", garbled},
    };
    for (const auto& c : cases) {
        std::string data = "stale";
        EXPECT_FALSE(LzmaUnpack(c.block, data)) << c.what;
        EXPECT_TRUE(data.empty()) << c.what;
    }
}

TEST(PackedBlock, ZeroLengthUnpacksToNothing) {
    std::string block("\x5D\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 13);
    std::string data = "stale";
    EXPECT_TRUE(LzmaUnpack(block, data));
    EXPECT_TRUE(data.empty());
}

// The encoder works with a dictionary just large enough for its input, the
// header announces 16 MiB all the same, and a standard decoder reads both a
// text of the usual size and one far larger than the smallest dictionary.
TEST(PackedBlock, XzReadsOurBlockAsLzmaAlone) {
    if (!HaveTool("xz")) GTEST_SKIP() << "xz is not installed: cannot check blocks with a standard decoder";
    TTempDir dir;
    for (const int rows : {300, 20000}) {
        const std::string text = ConfigText(rows);
        std::string block;
        ASSERT_TRUE(LzmaPack(text, block));
        EXPECT_EQ(Le32(block, 1), kPackedDictionaryBytes) << rows;
        dir.Write("block.lzma", block);
        const std::string cmd =
            "xz --format=lzma -dc '" + dir.File("block.lzma") + "' > '" + dir.File("out.txt") + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string out;
        ASSERT_TRUE(ReadWholeFile(dir.File("out.txt"), out));
        EXPECT_EQ(out, text) << rows;
    }
}

// Match tables built for the whole 16 MiB dictionary take some 33 MiB and
// most of the packing time, whatever the input; sized to a configuration
// text they take about 1 MiB.
TEST(PackedBlock, PackingATextBuildsTablesForTheTextNotForTheWholeDictionary) {
    const std::string text = ConfigText(1000);  // ~20 kB, a full configuration
    std::string block;
    ASSERT_TRUE(LzmaPack(text, block));  // library set-up out of the way
    if (PeakResidentKb() < 0 || !ResetPeakResident())
        GTEST_SKIP() << "this system does not report or reset the resident high-water mark";
    const long before = PeakResidentKb();
    ASSERT_TRUE(LzmaPack(text, block));
    EXPECT_LT(PeakResidentKb() - before, 8 * 1024) << "KiB more resident while packing " << text.size() << " bytes";
}

}  // namespace
}  // namespace kuv::test
