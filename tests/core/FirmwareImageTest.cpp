// Firmware image files: the reader with its length checks, the image check
// against the unit, the whole-text validation that guards the erase, our
// writer read back, and the program texts `firmware pack` takes.
#include "KuvPlus/files/FirmwareImage.h"
#include "PeakResident.h"
#include "TempDir.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace kuv::test {
namespace {

// Tests firmware image handling: program memory is built in memory, turned into S-record text by
// BuildFirmwareText, and then sent through the image check, whole-text validation, the enciphered
// file writer and reader, and the program-text parsers. The image check and file tests wrap a text
// in a length-prefixed block first. SampleMemory stores `bytes` consecutive bytes from `base`,
// each byte being i*13+1 cut to 8 bits; for example, i=20 gives 261, stored as 5. The shared
// kGoodText feeds the check, validation and file tests alike.
TProgramMemory SampleMemory(size_t bytes, uint32_t base = 0x1000) {
    TProgramMemory memory;
    for (size_t i = 0; i < bytes; ++i) memory.Store(uint32_t(base + i), uint8_t(i * 13 + 1));
    return memory;
}

// SubModels is a bit mask. kGoodText passes 1 << 7 and reads back 0x80, and a unit on sub-model 7
// refuses an image carrying only bit 5.
TFirmwareDescriptor Descriptor(int family, int model, int subModels, int version) {
    TFirmwareDescriptor d;
    d.Family = family;
    d.Model = model;
    d.SubModels = subModels;
    d.Version = version;
    return d;
}

// Lays the block out as a 4-byte length in host byte order, then the text with no terminator.
// WrittenImageReadsBackToItsText checks that same prefix on a loaded block.
TFirmwareBlock Block(const std::string& text) {
    TFirmwareBlock block(4 + text.size());
    const auto length = int32_t(text.size());
    std::memcpy(block.data(), &length, 4);
    std::memcpy(block.data() + 4, text.data(), text.size());
    return block;
}

// Family 0x30 matches every descriptor here except OtherFamily. The cases expect Program 3 to
// compare the image model with BootAppCode and skip the sub-model.
TKuvIdentity Unit(uint8_t program, uint8_t bootApp = 0x60) {
    TKuvIdentity id;
    id.Family = 0x30;
    id.Program = program;
    id.BootAppCode = bootApp;
    return id;
}

// 100 sample bytes at 0x1000, family 0x30, model 0x60, sub-model mask 0x80, version 0x0101.
const std::string kGoodText =
    BuildFirmwareText(SampleMemory(100), 0, Descriptor(0x30, 0x60, 1 << 7, 0x0101), "KUV40 TEST", 32);

// --- the image check ------------------------------------------------------------

struct TCheckCase {
    const char* Name;
    std::string Text;
    TKuvIdentity Identity;
    int SubModel;
    // One of the fc result codes that CheckFirmwareImage returns.
    int Result;
};

class FirmwareCheckTest : public ::testing::TestWithParam<TCheckCase> {};

// Each case text goes through Block, so the check reads it exactly as it would read a loaded file.
TEST_P(FirmwareCheckTest, GivesItsResult) {
    EXPECT_EQ(CheckFirmwareImage(Block(GetParam().Text), GetParam().Identity, GetParam().SubModel), GetParam().Result);
}

// A small image built from 40 sample bytes, with the writer's remaining argument left at its
// default.
std::string Text(TFirmwareDescriptor d) { return BuildFirmwareText(SampleMemory(40), 0, d, "T"); }
// The cases below put this record first so that the check gets past it. They expect exactly three
// header records: TwoHeaderRecords has two and gives fcNoHeader, and FourHeaderRecords fails
// validation.
const std::string kMarker = "S01D0000454E435259505445445F4543555F46494C455F565F30312E303137\r\n";

// Each Name becomes the test-name suffix, so it must be a unique identifier. Version258 uses
// 0x0102, one step above kGoodText's 0x0101, and expects fcTooNew.
INSTANTIATE_TEST_SUITE_P(
    Core, FirmwareCheckTest,
    ::testing::Values(
        TCheckCase {"Fits", kGoodText, Unit(0x60), 7, fcFits},
        TCheckCase {"OtherFamily", Text(Descriptor(0x31, 0x60, 0xF8, 0x0101)), Unit(0x60), 7, fcOtherFamily},
        TCheckCase {"OtherModel", Text(Descriptor(0x30, 0x61, 0xF8, 0x0101)), Unit(0x60), 7, fcOtherModel},
        TCheckCase {"SubModel5ImageOnSubModel7Unit", Text(Descriptor(0x30, 0x60, 1 << 5, 0x0101)), Unit(0x60), 7,
                    fcOtherSubModel},
        TCheckCase {"BootLoaderSkipsTheSubModel", Text(Descriptor(0x30, 0x60, 0, 0x0101)), Unit(3), 7, fcFits},
        TCheckCase {"BootLoaderOfAnotherApplication", Text(Descriptor(0x30, 0x60, 0xF8, 0x0101)), Unit(3, 0x61), 7,
                    fcOtherModel},
        TCheckCase {"Version258", Text(Descriptor(0x30, 0x60, 0xF8, 0x0102)), Unit(0x60), 7, fcTooNew},
        TCheckCase {"EmptyText", "", Unit(0x60), 7, fcNoHeader},
        TCheckCase {"TwoHeaderRecords", kMarker + "S00B12345678ABCDEF0123456789\r\nS9030000FC\r\n", Unit(0x60), 7,
                    fcNoHeader},
        TCheckCase {"ShortDescriptor", kMarker + "S0030000FC\r\nS0030000FC\r\nS9030000FC\r\n", Unit(0x60), 7,
                    fcNoHeader},
        TCheckCase {"DescriptorNotHexadecimal", kMarker + "S00B1234567G9ABCDEF0123456\r\nS0030000FC\r\nS9030000FC\r\n",
                    Unit(0x60), 7, fcNoHeader}),
    [](const auto& test) { return std::string(test.param.Name); });

// Bit 7 of the sub-model mask reads back as 0x80.
TEST(FirmwareDescriptorTest, WrittenValuesReadBack) {
    const auto d = ReadFirmwareDescriptor(kGoodText);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Family, 0x30);
    EXPECT_EQ(d->Model, 0x60);
    EXPECT_EQ(d->SubModels, 0x80);
    EXPECT_EQ(d->Version, 0x0101);
}

// --- validation --------------------------------------------------------------------

struct TValidationCase {
    const char* Name;
    std::string Text;
    bool Valid;
};

class FirmwareValidationTest : public ::testing::TestWithParam<TValidationCase> {};

TEST_P(FirmwareValidationTest, AcceptsOnlyWholeImages) {
    std::string why;
    // `why` receives the reason and is printed only when the result differs from what the case
    // expects.
    EXPECT_EQ(ValidateFirmwareText(GetParam().Text, &why), GetParam().Valid) << why;
}

// Only the first occurrence is replaced. When `from` is absent, the text comes back unchanged, and
// the case then tests the whole image.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}
// Only A to F change, so the record letters S and the decimal digits stay as they are.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    return text;
}
// The text without its last `lines` lines.
std::string WithoutLastLines(const std::string& text, int lines) {
    // Assumes the text ends in CRLF. With lines=1, `end` starts at the final CRLF, rfind moves
    // back to the CRLF ending the next-to-last line, and the substr keeps everything through it,
    // dropping the end record.
    size_t end = text.size() - 2;
    for (int i = 0; i < lines; ++i) end = text.rfind("\r\n", end - 1);
    return text.substr(0, end + 2);
}
std::string FirstDataLine() {
    // The search starts at a CRLF, so the first S1 line after the header is found. It is returned
    // without its CRLF so that Replace can match it inside the text.
    const size_t start = kGoodText.find("\r\nS1") + 2;
    return kGoodText.substr(start, kGoodText.find("\r\n", start) - start);
}

// In SumWrong, characters 10 and 11 of the first data line are its second data byte, after S1, the
// count and a 4-digit address. Sample byte i=1 is 0x0E, so writing 00 leaves the checksum stale.
// CountWrong appends a byte the count does not cover, and RecordS4 uses a record type the
// validation rejects.
INSTANTIATE_TEST_SUITE_P(
    Core, FirmwareValidationTest,
    ::testing::Values(
        TValidationCase {"Whole", kGoodText, true},
        TValidationCase {"LowercaseDigits", "S" + Lower(kGoodText.substr(1)), true},
        TValidationCase {"CutInALine", kGoodText.substr(0, kGoodText.size() / 2), false},
        TValidationCase {"CutAtALineEnd", WithoutLastLines(kGoodText, 1), false},
        TValidationCase {"LastLineWithoutCrLf", kGoodText.substr(0, kGoodText.size() - 2), false},
        TValidationCase {"LineFeedsOnly", Replace(kGoodText, "\r\n", "\n"), false},
        TValidationCase {"SumWrong", Replace(kGoodText, FirstDataLine(), FirstDataLine().substr(0, 10) + "00" +
                                                                             FirstDataLine().substr(12)), false},
        TValidationCase {"CountWrong", Replace(kGoodText, FirstDataLine(), FirstDataLine() + "00"), false},
        TValidationCase {"RecordS4", Replace(kGoodText, "\r\nS1", "\r\nS4"), false},
        TValidationCase {"TwoEndRecords", kGoodText + "S9030000FC\r\n", false},
        TValidationCase {"FourHeaderRecords", Replace(kGoodText, "\r\nS1", "\r\nS0030000FC\r\nS1"), false},
        TValidationCase {"NoMarker", Replace(kGoodText, kGoodText.substr(0, kGoodText.find("\r\n")),
                                             FormatSRecord({'0', 0, {'K', 'U', 'V'}})), false},
        TValidationCase {"Empty", "", false}),
    [](const auto& test) { return std::string(test.param.Name); });

// --- the file ------------------------------------------------------------------------

TEST(FirmwareFileTest, WrittenImageReadsBackToItsText) {
    TTempDir dir;
    // The file starts with a 22-byte readable tag. Finding no "S0" in the rest shows that the text
    // is stored enciphered.
    ASSERT_TRUE(SaveFirmwareImage(kGoodText, dir.File("a.m40")));
    TFirmwareBlock block;
    ASSERT_TRUE(LoadFirmwareImage(dir.File("a.m40"), block));
    EXPECT_EQ(FirmwareText(block), kGoodText);
    int32_t length = 0;
    std::memcpy(&length, block.data(), 4);
    EXPECT_EQ(size_t(length), kGoodText.size());
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(dir.File("a.m40"), bytes));
    EXPECT_EQ(bytes.substr(0, 22), "ENCRYPTED_FILE_V_01.01");
    EXPECT_EQ(bytes.find("S0"), std::string::npos);  // enciphered
}

TEST(FirmwareFileTest, LengthsAreCheckedBeforeTheTextIsUsed) {
    TTempDir dir;
    TFirmwareBlock block;
    EXPECT_FALSE(LoadFirmwareImage(dir.File("missing.m40"), block));
    // 165 bytes are refused while 166 load as an empty text, so 166 bytes is the least a file can
    // hold.
    dir.Write("short.m40", std::string(165, 'x'));
    EXPECT_FALSE(LoadFirmwareImage(dir.File("short.m40"), block));
    // Exactly the header: an empty text, refused by the check.
    dir.Write("empty.m40", std::string(166, 'x'));
    ASSERT_TRUE(LoadFirmwareImage(dir.File("empty.m40"), block));
    EXPECT_EQ(FirmwareText(block), "");
    EXPECT_EQ(CheckFirmwareImage(block, Unit(0x60), 7), fcNoHeader);
    // A line the download's buffer cannot hold.
    std::string bytes;
    // Enciphering this over-long line succeeds; only deciphering refuses it.
    ASSERT_TRUE(EncipherFirmwareImage(kGoodText + std::string(1024, 'S') + "\r\n", bytes));
    EXPECT_FALSE(DecipherFirmwareImage(bytes, block));
}

// An image far larger than any real one (a 200 MB sparse file: nothing on
// disk) is refused from its size alone, without reading or allocating it.
TEST(FirmwareFileTest, OversizedFileIsRefusedUnread) {
    TTempDir dir;
    const std::string big = dir.File("big.m40");
    dir.Write("big.m40", "");
    // 200,000,000 bytes is well above the 64 MiB limit of 67,108,864 bytes. A sparse file keeps
    // the test cheap on disk.
    std::filesystem::resize_file(big, 200'000'000);
    const bool measured = ResetPeakResident();
    const long before = PeakResidentKb();
    TFirmwareBlock block;
    std::string why;
    EXPECT_FALSE(LoadFirmwareImage(big, block, &why));
    EXPECT_EQ(why, "larger than 64 MiB");
    EXPECT_TRUE(block.empty());
    // Memory is compared only when the peak could be reset and measured. A growth under 16 MiB
    // shows that the file was never read into memory.
    if (measured && before > 0) {
        EXPECT_LT(PeakResidentKb() - before, 16 * 1024);
    }
}

TEST(FirmwareFileTest, DamagedFileDecipheresButFailsValidation) {
    std::string bytes;
    ASSERT_TRUE(EncipherFirmwareImage(kGoodText, bytes));
    // Flips one bit 40 bytes before the end, far from the header records at the start of the text.
    bytes[bytes.size() - 40] = char(bytes[bytes.size() - 40] ^ 0x04);
    TFirmwareBlock block;
    ASSERT_TRUE(DecipherFirmwareImage(bytes, block));
    EXPECT_EQ(CheckFirmwareImage(block, Unit(0x60), 7), fcFits);  // the header records are whole
    EXPECT_FALSE(ValidateFirmwareText(FirmwareText(block)));
}

// --- program texts ------------------------------------------------------------------

TEST(ProgramTextTest, SRecordsAndIntelHexGiveTheSameMemory) {
    // Both texts hold bytes 1 to 3 at 0x100 and 10 to 13 at 0x120. The S9 record supplies the
    // entry 0x0100, and the Intel text's type 04 record sets the upper address to 0.
    const std::string s19 = "S00600004844521B\nS1060100010203F2\nS10701200A0B0C0DA9\nS9030100FB\n";
    const std::string hex =
        ":020000040000FA\n:03010000010203F6\n:040120000A0B0C0DAD\n:00000001FF\n";
    TProgramMemory a, b;
    uint32_t entry = 0;
    std::string error;
    ASSERT_TRUE(ReadProgramText(s19, a, entry, error)) << error;
    EXPECT_EQ(entry, 0x0100u);
    const TProgramMemory expected = {{0x100, 1}, {0x101, 2}, {0x102, 3}, {0x120, 10}, {0x121, 11}, {0x122, 12},
                                     {0x123, 13}};
    EXPECT_EQ(a, expected);
    ASSERT_TRUE(ReadProgramText(hex, b, entry, error)) << error;
    EXPECT_EQ(b, expected);
}

TEST(ProgramTextTest, BadTextsSayWhere) {
    TProgramMemory memory;
    uint32_t entry = 0;
    std::string error;
    // The count byte 07 claims one byte more than the line holds. The next call has no :00000001FF
    // record, and "hello" must fail without a specific message being checked.
    EXPECT_FALSE(ReadProgramText("S1070100010203F2\nS9030100FB\n", memory, entry, error));
    EXPECT_EQ(error, "line 1: not a well-formed S-record (count, digits or checksum)");
    EXPECT_FALSE(ReadProgramText(":03010000010203F6\n", memory, entry, error));
    EXPECT_EQ(error, "no end record");
    EXPECT_FALSE(ReadProgramText("hello", memory, entry, error));
}

// Program texts may list their records in any order and write a byte twice:
// the memory holds each byte once, the later value, in ascending runs.
TEST(ProgramMemoryTest, StoresInAnyOrderGiveAscendingRunsWhereLaterBytesWin) {
    TProgramMemory memory;
    memory.Store(0x20, std::vector<uint8_t> {1, 2, 3});
    // Runs are stored in ascending order: 0x10 goes before 0x20, and storing 6 at 0x12 extends
    // this run.
    memory.Store(0x10, std::vector<uint8_t> {4, 5});   // before the first run
    // The byte stored later wins, so 2 and 3 become 9, and 0x23 extends the run to four bytes.
    memory.Store(0x21, std::vector<uint8_t> {9, 9, 9}); // over its end and one beyond
    memory.Store(0x12, uint8_t(6));                     // touching the second run
    memory.Store(0x40, std::vector<uint8_t> {7});
    const std::vector<TProgramMemory::TRun> runs = {{0x10, {4, 5, 6}}, {0x20, {1, 9, 9, 9}}, {0x40, {7}}};
    EXPECT_EQ(memory.Runs(), runs);
    EXPECT_EQ(memory.Size(), 8u);
    EXPECT_EQ(memory.FirstAddress(), 0x10u);
    EXPECT_EQ(memory.LastAddress(), 0x40u);
    // Records come out in address order, split at gaps.
    const auto lines = SRecordLines(memory, 0, 32);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], FormatSRecord({'1', 0x10, {4, 5, 6}}));
    EXPECT_EQ(lines[1], FormatSRecord({'1', 0x20, {1, 9, 9, 9}}));
    // Nothing beyond the last address of the 32-bit space.
    TProgramMemory top;
    // The second byte would lie past 0xFFFFFFFF, so only one is kept.
    top.Store(0xFFFFFFFF, std::vector<uint8_t> {1, 2});
    EXPECT_EQ(top.Size(), 1u);
}

TEST(ProgramTextTest, RecordTypeFollowsTheHighestAddress) {
    // 0x12345 needs 24 bits, so the data record is S2 and the end record is S8. ParseSRecord must
    // accept the formatted line.
    const auto lines = SRecordLines({{0x12345, 0xAA}}, 0, 32);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 2), "S2");
    EXPECT_EQ(lines[1].substr(0, 2), "S8");
    EXPECT_TRUE(ParseSRecord(lines[0]));
}

}  // namespace
}  // namespace kuv::test
