// kuv-tool read / write against the ECU simulator: the program as built
// (bin/kuv-tool with bin/libProtoKuv.so), run as a workshop script would.
#include "KuvPlus/IoData/ItemCatalog.h"
#include "KuvPlus/KuvData/KuvSerialData.h"
#include "KuvPlus/files/CipherContainer.h"
#include "KuvToolProcess.h"
#include "common/FileUtil.h"
#include "common/IniText.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {

using KuvToolReadWriteTest = KuvToolProcess;

TEST_F(KuvToolReadWriteTest, ReadGivesTheUnitsConfigurationText) {
    sim->SetValue(55, 0, 4);
    sim->SetValue(45, 0, 'G');
    ASSERT_EQ(Run("read --port COM1 --out " + home.File("unit.ini")), 0);
    std::string content;
    ASSERT_TRUE(ReadWholeFile(home.File("unit.ini"), content));
    const TIniText text(content);
    for (const TItemSpec& spec : ItemCatalog()) {
        // Read-only and retained items get no key in the text, not even for row 0.
        if (spec.Rule == TTransferRule::EcuReadOnly || spec.Rule == TTransferRule::Retained) {
            EXPECT_FALSE(text.ValueExists("Default", ItemKey(spec.Code, 0))) << spec.Name;
            continue;
        }
        // Cells come row by row, so row r starts at r * Columns; in a 2x3 item, row 1 is cells 3
        // to 5.
        const std::vector<int> unit = sim->Values(spec.Code);
        for (int r = 0; r < spec.Rows; ++r) {
            const std::string key = ItemKey(spec.Code, r);
            // The expected text comes from the program's own encoding, so the test does not depend
            // on the digit format.
            EXPECT_EQ(text.ReadString("Default", key),
                      TKuvSerialData::EncodeValues(unit.data() + r * spec.Columns, spec.Columns))
                << key;
        }
    }
    EXPECT_EQ(sim->RequestCount(ecusim::TSimMatch::Command(ecusim::kCmdRestart)), 0) << "reading restarts nothing";
}

TEST_F(KuvToolReadWriteTest, WriteLoadsTheTextIntoTheUnitAndEndsTheConfiguration) {
    ASSERT_EQ(Run("read --port COM1 --out " + home.File("unit.ini")), 0);
    std::string content;
    ASSERT_TRUE(ReadWholeFile(home.File("unit.ini"), content));
    TIniText text(content);
    text.WriteString("Default", "PAR37R00", "0009");  // AlarmCycles
    ASSERT_TRUE(WriteWholeFileAtomic(home.File("edited.ini"), text.ToText()));

    EXPECT_EQ(Run("write --port COM1 " + home.File("edited.ini")), 0);
    // Item 55 holds AlarmCycles, and one restart ends the configuration.
    EXPECT_EQ(sim->Value(55), 9);
    EXPECT_EQ(sim->RequestCount(ecusim::TSimMatch::Command(ecusim::kCmdRestart)), 1);
}

// Standard error goes to a file here, as in a build log: the progress is one
// line per quarter of each pass, never a bar redrawn with carriage returns.
TEST_F(KuvToolReadWriteTest, ProgressIntoAFileIsOneLinePerQuarterOfEachPass) {
    ASSERT_EQ(Run("read --port COM1 --out " + home.File("unit.ini")), 0);
    // No carriage return appears anywhere, so nothing is redrawn.
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
    std::vector<std::string> lines;
    for (size_t start = 0; start < err.size();) {
        // When no newline follows, find gives npos; min caps it, so a last line without a newline
        // is still taken.
        const size_t end = std::min(err.find('\n', start), err.size());
        const std::string line = err.substr(start, end - start);
        if (line.starts_with("reading")) lines.push_back(line);
        start = end + 1;
    }
    ASSERT_FALSE(lines.empty()) << err;
    // Each pass gives five lines: 0, 25, 50, 75 and 100 percent.
    ASSERT_EQ(lines.size() % 5, 0u) << err;
    for (size_t i = 0; i < lines.size(); ++i) {
        char expected[32];
        // %3d pads to three places, so the line at index 6 must read "reading  25%" with two
        // spaces.
        std::snprintf(expected, sizeof expected, "reading %3d%%", int(i % 5) * 25);
        EXPECT_EQ(lines[i], expected) << i;
    }
}

TEST_F(KuvToolReadWriteTest, ConfigurationFilesAreReadAndWrittenAsContainers) {
    ASSERT_EQ(Run("read --port COM1 --out " + home.File("unit.ini")), 0);
    // A .C40 name, in capitals as well, makes the read save a container.
    ASSERT_EQ(Run("read --port COM1 --out " + home.File("unit.C40")), 0);
    std::string plain;
    ASSERT_TRUE(ReadWholeFile(home.File("unit.ini"), plain));
    // Opening the container gives back the plain text byte for byte.
    EXPECT_EQ(LoadCipherFile(home.File("unit.C40")), plain);

    TIniText text(plain);
    text.WriteString("Default", "PAR37R00", "0007");  // AlarmCycles
    ASSERT_TRUE(SaveCipherFile(text.ToText(), home.File("edited.c40")));
    EXPECT_EQ(Run("write --port COM1 " + home.File("edited.c40")), 0);
    EXPECT_EQ(sim->Value(55), 7);
    ASSERT_TRUE(WriteWholeFileAtomic(home.File("broken.c40"), std::string(300, 'x')));
    // 300 bytes of x are not a container, so the write ends with exit 2.
    EXPECT_EQ(Run("write --port COM1 " + home.File("broken.c40")), 2);
}

TEST_F(KuvToolReadWriteTest, RefusesOtherUnitsAndEmptyPorts) {
    // No unit answers on COM2, so the read ends with exit 1.
    EXPECT_EQ(Run("read --port COM2"), 1);
    ecusim::TSimIdentity other;
    other.Family = 0x31;
    sim->SetIdentity(other);
    EXPECT_EQ(Run("read --port COM1"), 1);
    // A default identity replaces the other family before the boot loader is entered.
    sim->SetIdentity({});
    sim->EnterBootLoader();
    // A missing file ends with 2 even with this unit.
    EXPECT_EQ(Run("write --port COM1 " + home.File("missing.ini")), 2);
    std::string text = "[Default]\r\nPAR37R00=0002\r\n";
    ASSERT_TRUE(WriteWholeFileAtomic(home.File("small.ini"), text));
    // With a readable file, the boot loader is what refuses: exit 1, and item 55 keeps its 1.
    EXPECT_EQ(Run("write --port COM1 " + home.File("small.ini")), 1);
    EXPECT_EQ(sim->Value(55), 1) << "a unit in its boot loader is not written";
    // COM0 ends with 2, not the 1 given for a port with no unit.
    EXPECT_EQ(Run("read --port COM0"), 2);
}

}  // namespace
}  // namespace kuv::test
