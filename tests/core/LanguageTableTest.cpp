// Language files: "Languages.dll" written and read back, libraries laid out
// by hand (free bytes zero), malformed libraries, and the encodings of a
// plain "Languages.ini".
#include "KuvPlus/files/LanguageTable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace kuv::test {
namespace {

// Packs a 32-bit value low byte first, so U32(16) gives the bytes 10 00 00 00; the hand-laid
// libraries below use it for their offset pairs.
std::string U32(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Emits each unit low byte then high byte, with no byte-order mark (callers prepend "\xFF\xFE"
// themselves), so 0x00E8 becomes E8 00 and 0xD83D becomes 3D D8.
std::string Utf16Le(std::initializer_list<uint16_t> units) {
    std::string s;
    for (uint16_t u : units) s += char(u & 0xFF), s += char(u >> 8);
    return s;
}

// A block scrambling T with every free byte zero: B[1] = T[0] and
// B[2i+1] = T[i] ^ B[2i-1].
std::string ZeroScramble(const std::string& t) {
    // The output is twice as long as T: even bytes stay zero as the free bytes, odd bytes carry
    // the chain; for T = "AB", b[1] = 'A' and b[3] = 'B' ^ 'A'.
    std::string b(2 * t.size(), '\0');
    for (size_t i = 0; i < t.size(); ++i) b[2 * i + 1] = char(t[i] ^ (i ? b[2 * i - 1] : 0));
    return b;
}

// A library of the given blocks, each preceded by its offset pair.
std::string Library(const std::vector<std::string>& blocks) {
    std::string table, body;
    // The offset table takes 8 bytes per block, two 32-bit values counted from the file start, so
    // the first block starts right after it; one 16-byte block gets the pair (8, 24).
    uint32_t at = uint32_t(8 * blocks.size());
    for (const auto& block : blocks) {
        table += U32(at) + U32(at + uint32_t(block.size()));
        at += uint32_t(block.size());
        body += block;
    }
    return table + body;
}

// Four tables with CRLF lines, accented letters, the euro sign and a character outside the 16-bit
// range (a surrogate pair in UTF-16), so the round trip exercises every width of UTF-8; "\\n"
// stays two characters in the text.
const std::vector<std::string> kTables = {
    "[MainStrings]\r\nButtonExit=Uscita\r\nMessUpdate=Aggiornare all'ultima versione?\r\n",
    "[MainStrings]\r\nButtonExit=Exit — € 5\r\n",
    "[ConfigStrings]\r\nComboBlinkerType2=relais 2 canaux, façade, réglé\r\n",
    "[ConfigStrings]\r\nLabelHelp=Druk op ENTER\\nom te bevestigen (geïnstalleerd, 🚗)\r\n",
};

TEST(LanguageLibrary, WrittenTablesReadBackWithRandomFreeBytes) {
    std::mt19937 rng(12345);
    // The callback supplies every free byte; a fixed seed keeps the run repeatable while the bytes
    // still vary inside the file.
    const std::string file = BuildLanguageLibrary(kTables, [&] { return uint8_t(rng()); });
    TTempDir dir;
    dir.Write("Languages.dll", file);
    for (int i = 0; i < int(kTables.size()); ++i) {
        std::string text;
        EXPECT_TRUE(ReadLanguageLibrary(dir.File("Languages.dll"), i, text)) << i;
        EXPECT_EQ(text, kTables[size_t(i)]) << i;
    }
    // The free bytes are the generator's, so two writes differ.
    EXPECT_NE(BuildLanguageLibrary(kTables, [&] { return uint8_t(rng()); }), file);
}

TEST(LanguageLibrary, IndexPastTheLastTableOrNegativeIsRejected) {
    // LanguageLibraryText works on bytes already in memory, while ReadLanguageLibrary takes a
    // path; a constant free byte is enough here.
    const std::string file = BuildLanguageLibrary(kTables, [] { return uint8_t(0x5A); });
    std::string text = "stale";
    EXPECT_FALSE(LanguageLibraryText(file, int(kTables.size()), text));
    // Failure clears the output, so a caller never keeps the text of an earlier read.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(LanguageLibraryText(file, -1, text));
    EXPECT_FALSE(LanguageLibraryText(file, 1 << 30, text));
}

TEST(LanguageLibrary, HandLaidBlockDescrambles) {
    // BOM, then "Ab\nè"; the reader skips the BOM.
    const std::string t = "\xFF\xFE" + Utf16Le({'A', 'b', '\n', 0x00E8});
    std::string text;
    EXPECT_TRUE(LanguageLibraryText(Library({ZeroScramble(t)}), 0, text));
    EXPECT_EQ(text, "Ab\nè");
}

TEST(LanguageLibrary, OddLastByteOfABlockIsIgnored) {
    const std::string t = "\xFF\xFE" + Utf16Le({'O', 'K'});
    // ZeroScramble always gives an even length; one extra byte makes the block 2n+1 long, and the
    // reader drops that lone byte.
    std::string file = Library({ZeroScramble(t) + "\x7F"});
    std::string text;
    EXPECT_TRUE(LanguageLibraryText(file, 0, text));
    EXPECT_EQ(text, "OK");
}

TEST(LanguageLibrary, TextEndsAtTheFirstNulUnit) {
    // The 'B' after the NUL unit is dropped, so a NUL ends the text.
    const std::string t = "\xFF\xFE" + Utf16Le({'A', 0, 'B'});
    std::string text;
    EXPECT_TRUE(LanguageLibraryText(Library({ZeroScramble(t)}), 0, text));
    EXPECT_EQ(text, "A");
}

TEST(LanguageLibrary, SurrogatePairsJoinAndLoneSurrogatesAreReplaced) {
    // 0xD83D followed by 0xDE97 joins into one 4-byte UTF-8 character; the high 0xD800 before 'y',
    // the low 0xDC00 with no high before it and the high 0xDBFF at the very end each become
    // U+FFFD.
    const std::string t = "\xFF\xFE" + Utf16Le({0xD83D, 0xDE97, 'x', 0xD800, 'y', 0xDC00, 'z', 0xDBFF});
    std::string text;
    EXPECT_TRUE(LanguageLibraryText(Library({ZeroScramble(t)}), 0, text));
    EXPECT_EQ(text, "🚗x\uFFFDy\uFFFDz\uFFFD");
}

// One malformed case: a name for the test, the raw library bytes and the table index asked for.
struct BadLibrary {
    const char* name;
    std::string file;
    int index;
};
// Lets gtest print the case name instead of dumping the raw bytes of the file.
void PrintTo(const BadLibrary& c, std::ostream* os) { *os << c.name; }

class LanguageLibraryMalformed : public ::testing::TestWithParam<BadLibrary> {};

TEST_P(LanguageLibraryMalformed, IsRejectedWithEmptyText) {
    // Seeded with text so the test shows that every rejection also clears the output.
    std::string text = "stale";
    EXPECT_FALSE(LanguageLibraryText(GetParam().file, GetParam().index, text));
    EXPECT_EQ(text, "");
}

// A valid 16-byte block reading "[X]" (8 bytes of BOM and three units, doubled), so each case
// below fails only through its offsets.
const std::string kBlock = ZeroScramble("\xFF\xFE" + Utf16Le({'[', 'X', ']'}));

// Each case breaks the layout Library builds: files cut inside a 32-bit value or pair, a first
// value too small to leave room for the table, an end not past its start, an end past the file
// (kBlock.size() + 1 lands one byte beyond it) and values near 2^32 whose sums would wrap in 32
// bits. The last case keeps a valid first pair and overwrites bytes 8 to 15, the pair of table 1.
INSTANTIATE_TEST_SUITE_P(
    Language, LanguageLibraryMalformed,
    ::testing::Values(
        BadLibrary{"EmptyFile", "", 0},
        BadLibrary{"TruncatedFirstValue", std::string("\x08\x00\x00", 3), 0},
        BadLibrary{"TruncatedPair", U32(16) + std::string("\x14\x00", 2), 0},
        BadLibrary{"PairOfSecondTableMissing", U32(16) + U32(20) + "\0\0\0\0", 1},
        BadLibrary{"FirstValueBelowFour", U32(2) + U32(12) + kBlock, 0},
        BadLibrary{"FirstValueZero", U32(0) + U32(12) + kBlock, 0},
        BadLibrary{"EndEqualsStart", U32(8) + U32(8) + kBlock, 0},
        BadLibrary{"EndBelowStart", U32(12) + U32(8) + kBlock, 0},
        BadLibrary{"BlockEndsPastTheFile", U32(8) + U32(8 + uint32_t(kBlock.size()) + 1) + kBlock, 0},
        BadLibrary{"BlockEndsFarPastTheFile", U32(8) + U32(0xFFFFFFF0) + kBlock, 0},
        BadLibrary{"HugeCountHugeStart", U32(0xFFFFFFF0) + U32(0xFFFFFFFF) + kBlock, 0},
        BadLibrary{"HugeCountIndexBeyondTheFile", U32(0xFFFFFFF0) + U32(12) + kBlock, 1000000},
        BadLibrary{"HugeOffsetsOfSecondTable", Library({kBlock, kBlock}).replace(8, 8, U32(0xFFFFFFF8) + U32(0xFFFFFFFF)), 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LanguageLibrary, MissingFileIsRejected) {
    TTempDir dir;
    std::string text = "stale";
    EXPECT_FALSE(ReadLanguageLibrary(dir.File("Languages.dll"), 0, text));
    EXPECT_EQ(text, "");
}

// A raw "Languages.ini" as written to disk and the UTF-8 text the reader must give back for it.
struct IniEncoding {
    const char* name;
    std::string bytes;
    std::string utf8;
};
void PrintTo(const IniEncoding& c, std::ostream* os) { *os << c.name; }

class LanguageIniEncoding : public ::testing::TestWithParam<IniEncoding> {};

// ReadLanguageIni picks the encoding from the leading bytes: a UTF-16 LE, UTF-16 BE or UTF-8
// byte-order mark is stripped, and a file without one is read as Windows-1252 up to the first NUL,
// as the cases below expect.
TEST_P(LanguageIniEncoding, ReadsAsUtf8) {
    TTempDir dir;
    dir.Write("Languages.ini", GetParam().bytes);
    std::string text;
    EXPECT_TRUE(ReadLanguageIni(dir.File("Languages.ini"), text));
    EXPECT_EQ(text, GetParam().utf8);
}

// Cases containing NUL bytes build their string with an explicit length, since a literal would
// stop at the first NUL; in the malformed UTF-8 case each of the three bytes of "\xED\xA0\x80"
// becomes its own U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Language, LanguageIniEncoding,
    ::testing::Values(
        IniEncoding{"Utf16LeBom", "\xFF\xFE" + Utf16Le({'[', 'A', ']', '\r', '\n', 'K', '=', 0xE8, 0x20AC, 0xD83D, 0xDE97}),
                    "[A]\r\nK=è€🚗"},
        IniEncoding{"Utf16LeLoneSurrogate", "\xFF\xFE" + Utf16Le({'K', '=', 0xDC00, 'x'}), "K=\uFFFDx"},
        IniEncoding{"Utf16BeBom", std::string("\xFE\xFF\x00K\x00=\x00\xE7\x20\xAC", 10), "K=ç€"},
        IniEncoding{"Utf8Bom", "\xEF\xBB\xBFK=ë€", "K=ë€"},
        IniEncoding{"Utf8BomMalformed", "\xEF\xBB\xBFK=\xC3(\xED\xA0\x80", "K=\uFFFD(\uFFFD\uFFFD\uFFFD"},
        IniEncoding{"Windows1252", "[A]\r\nK=\xE8 \xE7 \xEB \x80 \x9C", "[A]\r\nK=è ç ë € œ"},
        IniEncoding{"Windows1252EndsAtNul", std::string("K=a\0b", 5), "K=a"},
        IniEncoding{"Empty", "", ""}),
    [](const auto& test) { return std::string(test.param.name); });

// A missing file fails like a missing library, and it clears the output too.
TEST(LanguageIni, MissingFileIsRejected) {
    TTempDir dir;
    std::string text = "stale";
    EXPECT_FALSE(ReadLanguageIni(dir.File("Languages.ini"), text));
    EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace kuv::test
