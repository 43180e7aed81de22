// kuv-tool resources as a workshop runs it: the program as built
// (bin/kuv-tool with bin/libProtoKuv.so and the sample bin/Resources.dll),
// building libraries from outline sources, checking and printing them, and
// applying a configuration to the ECU simulator.
#include "KuvPlus/KuvData/KuvSerialData.h"
#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/ResourcesFile.h"
#include "KuvToolProcess.h"
#include "common/FileUtil.h"
#include "common/IniText.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace kuv::test {
namespace {

using ecusim::TSimMatch;
using namespace std::string_literals;

// The sample outline and texts in the source tree; the trailing slash lets file names be appended
// directly.
const std::string kSamples = std::string(KUV_SOURCE_DIR) + "/KuvPlus/vehicles/";

// A configuration text that packs.
std::string PackableText(int value) {
    // Builds thirty four-digit fields joined by underscores: the first is 0000, and each other is
    // 00, then the last digit of value, then 0, so a value of 12 gives 0020. Only PAR2FR00 is set,
    // the row that the apply test reads as the 30 values of item 47.
    std::string text = "[Default]\r\nPAR2FR00=0000";
    for (int i = 1; i < 30; ++i) text += "_00" + std::string(1, char('0' + value % 10)) + "0";
    return text + "\r\n";
}

class KuvToolResourcesTest : public KuvToolProcess {
protected:
    // Sources and built libraries go here, apart from the program's home.
    TTempDir work;
};

TEST_F(KuvToolResourcesTest, SampleSourcesRoundTrip) {
    const std::string library = work.File("Resources.dll");
    ASSERT_EQ(Run("resources build " + library + " " + kSamples + "Vehicles.txt"), 0) << err;
    ASSERT_EQ(Run("resources list --file " + library), 0) << err;
    std::istringstream lines(out);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    // Each line holds index, path, code, block and status, and the index must count from 0 down
    // the list.
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 5u) << line;
        EXPECT_EQ(fields[0], std::to_string(rows.size()));
        rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[0][1], "Zelvaro");
    // A folder shows - as its status; the list below gives it an empty code and block 0.
    EXPECT_EQ(rows[0][4], "-");
    EXPECT_EQ(rows[3][1], "Zelvaro\\Tesk\\Serie 1 (2014-2018)\\Tesk 1.2 benzina");
    EXPECT_EQ(rows[3][2], "0000000000001A01");
    EXPECT_EQ(rows[3][3], "1");
    EXPECT_EQ(rows[3][4], "ok");
    // The UTF-8 name is kept in the library in Windows-1252 and listed back as the same UTF-8.
    EXPECT_EQ(rows[24][1], "Mirabelt\\S\xC3\xB8ra\\Prima serie\\S\xC3\xB8ra 2.0") << "Windows-1252 and back";
    EXPECT_EQ(rows[11][3], rows[10][3]) << "one text, one block, two nodes";

    // Every block gives back its source text.
    std::map<std::string, std::string> sourceOfBlock = {{"1", "zelvaro-tesk-1-12.ini"},
                                                        {"5", "zelvaro-orlin-15.ini"},
                                                        {"10", "mirabelt-sora-20-cabrio.ini"}};
    // Dumping a block prints its source file byte for byte.
    for (const auto& [block, source] : sourceOfBlock) {
        ASSERT_EQ(Run("resources dump --file " + library + " " + block), 0) << err;
        std::string text;
        ASSERT_TRUE(ReadWholeFile(kSamples + source, text));
        EXPECT_EQ(out, text) << block;
    }
    EXPECT_EQ(Run("resources dump --file " + library + " 11"), 1);
    EXPECT_NE(err.find("block 11"), std::string::npos) << err;
}

TEST_F(KuvToolResourcesTest, TheLibraryBesideTheProgramLists) {
    ASSERT_EQ(Run("resources list"), 0) << err;
    // The bundled library's list holds at least one node whose text opens.
    EXPECT_NE(out.find("\tok\n"), std::string::npos);
}

TEST_F(KuvToolResourcesTest, BuildRefusesFaultySourcesNamingFileAndLine) {
    work.Write("good.ini", PackableText(1));
    work.Write("empty.ini", "\xEF\xBB\xBF \r\n");
    work.Write("short.ini", "[Default]\r\nPAR37R00=0001\r\n");
    const struct {
        const char* name;
        std::string outline, where, reason;
    } cases[] = {
        {"level jump", "A\n\tB,,0000000000000001,good.ini\n\t\t\tC\n", ":3: ", "level"},
        {"a name the code page lacks", "A\n\tZe\xC5\x82ta,,0000000000000001,good.ini\n", ":2: ", "Windows-1252"},
        {"missing text", "A\n\tB,,0000000000000001,good.ini\n\tC,,0000000000000002,gone.ini\n", ":3: ", "gone.ini"},
        {"empty text", "A\n\tB,,0000000000000001,empty.ini\n", ":2: ", "empty"},
        {"text that does not pack", "A\r\n\tB,,0000000000000001,short.ini\r\n", ":2: ", "pack"},
    };
    for (const auto& c : cases) {
        work.Write("Vehicles.txt", c.outline);
        EXPECT_EQ(Run("resources build " + work.File("out.dll") + " " + work.File("Vehicles.txt")), 1) << c.name;
        EXPECT_NE(err.find("Vehicles.txt" + c.where), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
        // A refused build leaves no library behind.
        EXPECT_FALSE(FileExists(work.File("out.dll"))) << c.name;
    }
}

TEST_F(KuvToolResourcesTest, BuildIgnoresBlankLinesAtTheEnd) {
    work.Write("good.ini", PackableText(1));
    // The endings cover newlines of each kind, blank lines holding spaces or tabs, trailing spaces
    // and a lone carriage return.
    for (const std::string& end : std::vector<std::string>{"\n\n\n", "\r\n \r\n\t\r\n", "\r\n  ", "\n\r\n\r"}) {
        work.Write("Vehicles.txt", "A\n\tB,,0000000000000001,good.ini" + end);
        ASSERT_EQ(Run("resources build " + work.File("out.dll") + " " + work.File("Vehicles.txt")), 0) << err;
        ASSERT_EQ(Run("resources list --file " + work.File("out.dll")), 0) << err;
        // The folder row has an empty code, block 0 and -, while the node gets block 1.
        EXPECT_EQ(out, "0\tA\t\t0\t-\n1\tA\\B\t0000000000000001\t1\tok\n") << end;
    }
}

TEST_F(KuvToolResourcesTest, MalformedLibrariesGiveOneAndAReason) {
    std::string container;
    ASSERT_TRUE(TextToContainer(PackableText(2), container));
    // The s suffix keeps the NUL bytes, so the file is seven bytes long.
    work.Write("seven.dll", "\x10\0\0\0\x20\0\0"s);
    work.Write("jump.dll", BuildResourcesFile("A\r\n\t\tB,,1,1\r\n", {container}));
    work.Write("empty.dll", BuildResourcesFile("", {container}));
    // C's block 2 is the 300 bytes of x, which give no text.
    work.Write("broken.dll", BuildResourcesFile("A\r\n\tB,,1,1\r\n\tC,,2,2\r\n", {container, std::string(300, 'x')}));
    const struct {
        const char* file;
        std::string reason;
    } cases[] = {
        {"missing.dll", "cannot open"},
        {"seven.dll", "no outline"},
        {"jump.dll", "jump.dll:2: "},
        {"empty.dll", "no outline"},
        {"broken.dll", "give no text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(std::string("resources list --file ") + work.File(c.file)), 1) << c.file;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.file << ": " << err;
    }
    // Although it ends with 1, the list still prints the rows: the good node as ok and C as no
    // text.
    Run("resources list --file " + work.File("broken.dll"));
    EXPECT_NE(out.find("1\tA\\B\t1\t1\tok\n"), std::string::npos) << out;
    EXPECT_NE(out.find("2\tA\\C\t2\t2\tno text\n"), std::string::npos) << out;
    // A block without text and a missing library end with 1, while a negative block number ends
    // with 2.
    EXPECT_EQ(Run("resources dump --file " + work.File("broken.dll") + " 2"), 1);
    EXPECT_EQ(Run("resources dump --file " + work.File("missing.dll") + " 1"), 1);
    EXPECT_EQ(Run("resources dump --file " + work.File("broken.dll") + " -1"), 2);
}

TEST_F(KuvToolResourcesTest, ApplyWritesTheVehicleGroupAndPrintsTheNewCodeAndPath) {
    // Item 46 holds the eight code bytes that are printed below.
    ASSERT_TRUE(sim->SetValues(46, {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(sim->SetValue(55, 0, 4));  // AlarmCycles, a parameter
    const std::string path = "zelvaro\\orlin\\serie 1 (2016-2022)\\ORLIN 1.5 FLOTTE AZIENDALI";
    // The path matches regardless of case.
    ASSERT_EQ(Run("resources apply --port COM1 '" + path + "'"), 0) << err;
    // The output is the new code, a tab, then the path of the node with that code, which is empty
    // here. The unit's first six bytes stay, and the node sets the last two, 1B and 02.
    EXPECT_EQ(out, "0102030405061B02\t\n") << "the unit kept its first twelve digits: no node has that code";
    EXPECT_EQ(sim->Values(46), (std::vector<int>{1, 2, 3, 4, 5, 6, 0x1B, 0x02}));
    // A parameter outside the vehicle group is left as it was.
    EXPECT_EQ(sim->Value(55), 4);
    std::string sample;
    ASSERT_TRUE(ReadWholeFile(kSamples + "zelvaro-orlin-15.ini", sample));
    std::vector<int> canOptions(30);
    // These are the 30 values of the sample's PAR2FR00, which the unit's item 47 must now hold.
    TKuvSerialData::DecodeValues(TIniText(sample).ReadString("Default", "PAR2FR00"), canOptions.data(), 30);
    EXPECT_EQ(sim->Values(47), canOptions) << "CanOptions from the text";
    EXPECT_EQ(sim->RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 1);
    EXPECT_NE(err.find("writing"), std::string::npos) << "progress on standard error";

    // A factory unit finds its node again; "/" separates folders too.
    sim->ResetMemory();
    ASSERT_EQ(Run("resources apply --port COM1 'Zelvaro/Tesk/Serie 2 (2019-2023)/Tesk ibrida'"), 0) << err;
    EXPECT_EQ(out, "0000000000001A12\tZelvaro\\Tesk\\Serie 2 (2019-2023)\\Tesk ibrida\n");
}

TEST_F(KuvToolResourcesTest, ApplyRefusals) {
    const struct {
        const char* name;
        std::string args;
        int code;
    } cases[] = {
        {"a folder", "'Quornet\\Piru'", 2},
        {"no such node", "'Quornet\\Nothing'", 2},
        {"no such file", "--file " + work.File("missing.dll") + " 'Zelvaro'", 2},
        {"usage", "", 2},
    };
    // Each refusal happens before anything is sent, so the log, cleared first, stays empty.
    for (const auto& c : cases) {
        sim->ClearLog();
        EXPECT_EQ(Run("resources apply --port COM1 " + c.args), c.code) << c.name;
        EXPECT_EQ(sim->RequestCount(), 0) << c.name << ": nothing is sent";
    }
    // No unit answers on COM2, so the apply ends with exit 1.
    EXPECT_EQ(Run("resources apply --port COM2 'Zelvaro\\Orlin\\Serie 1 (2016-2022)\\Orlin 1.5'"), 1) << "no unit";

    // Writes to item 53 get a negative answer, so the apply ends with exit 3 and the error names
    // D53.
    sim->AnswerNegative(TSimMatch::Item(53, ecusim::TSimDirection::Write), 0x01, -1);
    EXPECT_EQ(Run("resources apply --port COM1 'Zelvaro\\Orlin\\Serie 1 (2016-2022)\\Orlin 1.5'"), 3);
    EXPECT_NE(err.find("D53"), std::string::npos) << err;
}

}  // namespace
}  // namespace kuv::test
