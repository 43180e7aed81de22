// The vehicle library: the reader's checks on libraries laid out by hand,
// what it reads from a file, the outline's levels and line ends, node lines,
// and the index the tree looks codes and paths up in.
#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/ResourcesFile.h"
#include "KuvPlus/files/ResourcesOutline.h"
#include "TempDir.h"
#include "common/CodePage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kuv::test {
namespace {

// Keeps only the low 32 bits of v and writes them as four little-endian bytes, so U32(16) is 10 00
// 00 00 and any bits above bit 31 are dropped.
std::string U32(uint64_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// One 4-byte entry per offset in the order given, so four offsets make a 16-byte table.
std::string Table(const std::vector<uint64_t>& offsets) {
    std::string table;
    for (uint64_t o : offsets) table += U32(o);
    return table;
}

// Fails the current test if TextToContainer reports failure, but still returns whatever it left in
// container.
std::string Container(const std::string& text) {
    std::string container;
    EXPECT_TRUE(TextToContainer(text, container));
    return container;
}

// A folder line and one tab-indented node line whose last field names block 1, with CR LF line
// ends.
const std::string kOutline = "Make\r\n\tModel,,000000000000A001,1\r\n";
// Both texts use CR LF line ends and a [Default] section; the reader must give them back byte for
// byte.
const std::string kText1 = "[Default]\r\nPAR2FR00=" + std::string(30 * 5 - 1, '0') + "\r\n";
const std::string kText2 = "[Default]\r\nPAR3CR00=000F_0001_0002\r\nPAR31R00=FFFF_FFFF_FFFF_FFFF_FFFF_FFFF_FFFF\r\n";

// Outline, two configurations: blocks 0, 1, 2 (n = 3), offsets O[0]..O[3].
struct TSample {
    // Each member is built in declaration order, so the containers exist before the offsets that
    // add their sizes.
    std::string c1 = Container(kText1), c2 = Container(kText2);
    // o0 is 16 because four 4-byte entries come first, and each next offset adds the size of the
    // block before it. So block k lies from O[k] to O[k+1], and o3 equals the whole file's length.
    uint64_t o0 = 16, o1 = o0 + kOutline.size(), o2 = o1 + c1.size(), o3 = o2 + c2.size();
    std::string Body() const { return kOutline + c1 + c2; }
    // File is the table followed by Body. The damaged cases below pair a changed table with the
    // same Body, so only the offsets differ.
    std::string File() const { return Table({o0, o1, o2, o3}) + Body(); }
};

// BuildResourcesFile must match the hand-computed layout exactly, and reading it back gives the
// outline from block 0 and the texts from blocks 1 and 2.
TEST(ResourcesFile, BuiltLibraryReadsBack) {
    const TSample s;
    const std::string file = BuildResourcesFile(kOutline, {s.c1, s.c2});
    EXPECT_EQ(file, s.File());
    TMemoryResourceSource source(file);
    EXPECT_EQ(ResourceOutlineBytes(source), kOutline);
    EXPECT_EQ(ResourceText(source, 1), kText1);
    EXPECT_EQ(ResourceText(source, 2), kText2);
}

// An empty outline is what ResourceOutlineBytes returns on every refusal here.
TEST(ResourcesFile, OutlineAcceptanceAndRefusals) {
    const TSample s;
    const std::string body = s.Body();
    // The second case shows the outline needs only O[0] and O[1]: with O[0] = 8, there are just
    // two entries. The refusals cover a file too short for two entries, an outline that is
    // reversed, empty or runs past the end, O[0] below 4, and offsets whose 32-bit sums would
    // wrap.
    const struct {
        const char* name;
        std::string file;
        std::string outline;
    } cases[] = {
        {"whole library", s.File(), kOutline},
        {"only the two offsets and the outline", Table({8, 8 + kOutline.size()}) + kOutline, kOutline},
        {"7 bytes", s.File().substr(0, 7), ""},
        {"O[1] before O[0]", Table({s.o0, s.o0 - 1, s.o2, s.o3}) + body, ""},
        {"O[1] equal to O[0]", Table({s.o0, s.o0, s.o2, s.o3}) + body, ""},
        {"block past the end", Table({s.o0, s.o3 + 1, s.o2, s.o3}) + body, ""},
        {"O[0] below 4", Table({0, 8, s.o2, s.o3}) + body, ""},
        {"O[0] near 2^32", Table({0xFFFFFFFC, 0xFFFFFFFF, s.o2, s.o3}) + body, ""},
        {"O[1] wraps past 2^32", Table({s.o0, 0xFFFFFFFF, s.o2, s.o3}) + body, ""},
    };
    // The case name goes into the failure message so a failing row can be told apart.
    for (const auto& c : cases) {
        TMemoryResourceSource source(c.file);
        EXPECT_EQ(ResourceOutlineBytes(source), c.outline) << c.name;
    }
}

// Here n is (O[0] - 4) / 4, so O[0] = 16 gives n = 3. Only blocks 1 to n - 1 are texts. Block 0 is
// the outline and is refused here, as is any k outside that range.
TEST(ResourcesFile, ConfigurationBlockAcceptanceAndRefusals) {
    const TSample s;
    const std::string body = s.Body();
    const struct {
        const char* name;
        std::string file;
        // Signed 64-bit so the negative and INT64_MAX cases can be passed.
        int64_t block;
        std::string text;
    } cases[] = {
        {"k = 1", s.File(), 1, kText1},
        {"k = n - 1", s.File(), 2, kText2},
        {"k = 0, the outline", s.File(), 0, ""},
        {"k = n, past the table", s.File(), 3, ""},
        {"k negative", s.File(), -1, ""},
        {"k huge", s.File(), INT64_MAX, ""},
        {"O[k+1] before O[k]", Table({s.o0, s.o1, s.o2, s.o2 - 1}) + body, 2, ""},
        {"O[k+1] equal to O[k]", Table({s.o0, s.o1, s.o2, s.o2}) + body, 2, ""},
        {"block past the end", Table({s.o0, s.o1, s.o2, s.o3 + 1}) + body, 2, ""},
        // In 32 bits 0x10 - 0xFFFFFFF0 is a length of 0x20 and 0xFFFFFFF0 +
        // the length wraps inside the file.
        {"offsets near 2^32", Table({s.o0, s.o1, 0xFFFFFFF0, 0x10}) + body, 2, ""},
        {"O[k] near 2^32", Table({s.o0, s.o1, 0xFFFFFFFF, s.o3}) + body, 2, ""},
        // (0 - 4) / 4 is a huge count in 32 bits; the offsets after it would
        // name the first container.
        {"O[0] below 4", Table({0, s.o1, s.o1 + s.c1.size()}) + kOutline + s.c1, 1, ""},
        {"O[0] near 2^32, file too short", Table({0xFFFFFFFC}) + U32(24) + U32(30) + "x", 2, ""},
        {"7 bytes", s.File().substr(0, 7), 1, ""},
        {"file shorter than 4k + 8", s.File().substr(0, 11), 2, ""},
        {"not a container", Table({s.o0, s.o1, s.o2, s.o3}) + kOutline + s.c1 + std::string(s.c2.size(), 'x'), 2, ""},
    };
    // An empty text marks any refusal, including a block that is not a valid container.
    for (const auto& c : cases) {
        TMemoryResourceSource source(c.file);
        EXPECT_EQ(ResourceText(source, c.block), c.text) << c.name;
    }
}

// Records every read, to show that only the table entries and the one block
// asked for are read.
class TRecordingSource final : public TResourceSource {
public:
    // The size is fixed from the bytes up front, and every read goes to an inner memory source.
    explicit TRecordingSource(std::string_view bytes) : memory_(bytes), size_(bytes.size()) {}
    uint64_t Size() const override { return size_; }
    // Logs the offset and length before delegating, so refused reads are recorded too.
    bool Read(uint64_t offset, uint64_t length, std::string& bytes) override {
        reads.push_back({offset, length});
        return memory_.Read(offset, length, bytes);
    }
    // Public so the test can compare the exact sequence of reads.
    std::vector<std::pair<uint64_t, uint64_t>> reads;

private:
    TMemoryResourceSource memory_;
    uint64_t size_;
};

// For block 2 the reader takes O[0] at offset 0 and then O[2] and O[3] at 4k = 8 and 4k + 4 = 12.
// It then reads the block itself. O[1] and the other blocks are never touched.
TEST(ResourcesFile, ReadsOnlyTheTableEntriesAndTheBlock) {
    const TSample s;
    const std::string file = s.File();
    TRecordingSource source(file);
    EXPECT_EQ(ResourceText(source, 2), kText2);
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{0, 4}, {8, 4}, {12, 4}, {s.o2, s.c2.size()}};
    EXPECT_EQ(source.reads, expected);
}

TEST(ResourcesFile, FileOnDisk) {
    const TSample s;
    TTempDir dir;
    dir.Write("Resources.dll", s.File());
    // Pre-filled to show that ReadResourceOutline overwrites the output rather than appending.
    std::string outline = "left over";
    EXPECT_TRUE(ReadResourceOutline(dir.File("Resources.dll"), outline));
    EXPECT_EQ(outline, kOutline);
    EXPECT_EQ(ReadResourceText(dir.File("Resources.dll"), 2), kText2);
    // Block 3 equals n, so it is refused on disk as in memory.
    EXPECT_EQ(ReadResourceText(dir.File("Resources.dll"), 3), "");

    // A missing file returns false and still empties the outline.
    EXPECT_FALSE(ReadResourceOutline(dir.File("missing.dll"), outline));
    EXPECT_EQ(outline, "");
    EXPECT_EQ(ReadResourceText(dir.File("missing.dll"), 1), "");
    dir.Write("short.dll", "1234567");
    // A short but existing file returns true with an empty outline, so false is kept for the
    // missing file.
    EXPECT_TRUE(ReadResourceOutline(dir.File("short.dll"), outline)) << "the file exists";
    EXPECT_EQ(outline, "");
}

// --- outline ---------------------------------------------------------------------

struct TShape {
    std::string line;
    // A parent of -1 marks a root; otherwise it is the index of the parent in the node list.
    int depth, parent;
};

// Depth counts leading tabs and blanks alike. The parent is the nearest earlier node one level up,
// so G's parent is 5, which is F. A lone CR, LF or CR LF each ends a line. In "B\r\r\n" the CR
// ends B, and the CR LF then ends an empty line.
TEST(ResourcesOutline, LevelsAndLineEnds) {
    const struct {
        const char* name;
        std::string text;
        std::vector<TShape> nodes;
    } cases[] = {
        {"CR LF, children and a shallower line", "A\r\n\tB\r\n\t\tC\r\n\tD\r\nE",
         {{"A", 0, -1}, {"B", 1, 0}, {"C", 2, 1}, {"D", 1, 0}, {"E", 0, -1}}},
        {"LF, lone CR, CR LF mixed", "A\nB\rC\r\nD", {{"A", 0, -1}, {"B", 0, -1}, {"C", 0, -1}, {"D", 0, -1}}},
        {"a last line end adds no node", "A\r\n\tB\r\n", {{"A", 0, -1}, {"B", 1, 0}}},
        {"an empty line is a node", "A\n\nB\r\r\n", {{"A", 0, -1}, {"", 0, -1}, {"B", 0, -1}, {"", 0, -1}}},
        {"tabs and blanks count alike", "A\n B\n\t C\n \tD\n\t\tE",
         {{"A", 0, -1}, {"B", 1, 0}, {"C", 2, 1}, {"D", 2, 1}, {"E", 2, 1}}},
        {"three levels up at once", "A\n\tB\n\t\tC\n\t\t\tD\n\tE\nF\n\tG",
         {{"A", 0, -1}, {"B", 1, 0}, {"C", 2, 1}, {"D", 3, 2}, {"E", 1, 0}, {"F", 0, -1}, {"G", 1, 5}}},
        {"the first line is a root whatever its indentation", "\t\tA\n\tB\nC",
         {{"A", 0, -1}, {"B", 1, 0}, {"C", 0, -1}}},
        {"blanks inside a line stay", "A b\n\tc , d ", {{"A b", 0, -1}, {"c , d ", 1, 0}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        std::vector<TOutlineNode> nodes;
        // Pre-set but not checked, since these cases all parse.
        int errorLine = -1;
        ASSERT_TRUE(ParseOutline(c.text, nodes, errorLine)) << c.name;
        ASSERT_EQ(nodes.size(), c.nodes.size()) << c.name;
        for (size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i].Line, c.nodes[i].line) << c.name << " node " << i;
            EXPECT_EQ(nodes[i].Depth, c.nodes[i].depth) << c.name << " node " << i;
            EXPECT_EQ(nodes[i].Parent, c.nodes[i].parent) << c.name << " node " << i;
        }
    }
}

TEST(ResourcesOutline, LevelJumpNamesTheLine) {
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"A\n\t\tB", 2},
        {"A\r\n\tB\r\n\t\t\tC\r\n\tD", 3},
        {"A\r\rB\n \t C", 4},  // the empty line is a root at depth 0
        {"\tA\n\t\tB", 2},     // the first line sits at depth 0
    };
    for (const auto& c : cases) {
        std::vector<TOutlineNode> nodes;
        int errorLine = 0;
        EXPECT_FALSE(ParseOutline(c.text, nodes, errorLine)) << c.text;
        EXPECT_EQ(errorLine, c.line) << c.text;
    }
}

// A line without a comma is a folder. Otherwise the fields are name, an ignored field, code and
// block, and the name and code are taken as written.
TEST(ResourcesOutline, NodeLines) {
    const struct {
        std::string line;
        bool folder;
        std::string name, code;
        int block;
    } cases[] = {
        {"Brand", true, "Brand", "", 0},
        {"Model 1.2,any,0000000000001A2B,3", false, "Model 1.2", "0000000000001A2B", 3},
        {"Model,,00000000000012", false, "Model", "00000000000012", 0},
        {"Model,", false, "Model", "", 0},
        {"Model,x", false, "Model", "", 0},
        {"Name,x,CODE,12,extra", false, "Name", "CODE", 0},
        {"Name,x,CODE, 7 ", false, "Name", "CODE", 7},
        {"Name,x,CODE,+4", false, "Name", "CODE", 4},
        {"Name,x,CODE,x7", false, "Name", "CODE", 0},
        {"Name,x,CODE,7x", false, "Name", "CODE", 0},
        {"Name,x,CODE,0x10", false, "Name", "CODE", 0},
        {"Name,x,CODE,99999999999", false, "Name", "CODE", 0},
        {"Name,x,CODE,", false, "Name", "CODE", 0},
        {",,,", false, "", "", 0},
    };
    for (const auto& c : cases) {
        const TNodeLine split = SplitNodeLine(c.line);
        EXPECT_EQ(split.Folder, c.folder) << c.line;
        EXPECT_EQ(split.Name, c.name) << c.line;
        EXPECT_EQ(split.Code, c.code) << c.line;
        // BlockNumber accepts surrounding blanks and a leading plus. It gives 0 for a missing,
        // non-decimal, hexadecimal or too-large value, and for anything after a further comma.
        EXPECT_EQ(split.Folder ? 0 : BlockNumber(split.Rest), c.block) << c.line;
    }
}

// The outline is converted from Windows-1252 before Load, so Text and Path come out in UTF-8.
TEST(ResourcesOutline, IndexFindsCodesAndPaths) {
    // "Søra" in Windows-1252, as the library holds it.
    const std::string outline = Cp1252ToUtf8(
        "Mirabelt\r\n"
        "\tS\xF8ra,,000000000000AB01,2\r\n"
        "\t\tCabrio,x,000000000000ab01,3\r\n"
        "\tFolder with a code,,000000000000AB02\r\n"
        "Other\r\n");
    TVehicleIndex index;
    int errorLine = 0;
    ASSERT_TRUE(index.Load(outline, errorLine));
    ASSERT_EQ(index.Count(), 5u);
    EXPECT_EQ(index.Node(1).Text, "S\xC3\xB8ra");
    EXPECT_EQ(index.Node(1).Block, 2);
    EXPECT_EQ(index.Node(0).Code, "");
    // A path joins node texts from the root down with backslashes.
    EXPECT_EQ(index.Path(2), "Mirabelt\\S\xC3\xB8ra\\Cabrio");
    EXPECT_EQ(index.Path(4), "Other");

    // Codes are compared without regard to case, and the first match in node order wins.
    EXPECT_EQ(index.Find("000000000000AB01"), 1) << "the first of two equal codes";
    EXPECT_EQ(index.Find("000000000000aB02"), 3) << "letter case is ignored";
    EXPECT_EQ(index.Find("000000000000AB03"), -1);
    // An empty code finds nothing even though folders carry an empty Code.
    EXPECT_EQ(index.Find(""), -1) << "folders carry no code";

    // Case is ignored in paths too, including the UTF-8 pair Ø (C3 98) and ø (C3 B8).
    EXPECT_EQ(index.FindPath("MIRABELT\\S\xC3\x98RA\\cabrio"), 2);
    // A path must name every level from the root, so skipping Søra finds nothing.
    EXPECT_EQ(index.FindPath("Mirabelt\\Cabrio"), -1);

    // A failed Load leaves the index empty instead of keeping the earlier nodes.
    EXPECT_FALSE(index.Load("A\n\t\tB", errorLine));
    EXPECT_EQ(errorLine, 2);
    EXPECT_EQ(index.Count(), 0u);
}

}  // namespace
}  // namespace kuv::test
