// Differences between configurations: item by item, element by element,
// seen as a unit would hold them after a write.
#include "KuvPlus/IoData/ConfigDiff.h"
#include "KuvPlus/KuvData/KuvSerialData.h"
#include "KuvPlus/files/CipherContainer.h"
#include "TempDir.h"
#include "common/IniText.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {

std::vector<std::string> Lines(const std::string& before, const std::string& after) {
    std::vector<std::string> lines;
    for (const TConfigDifference& d : CompareConfigurations(TIniText(before), TIniText(after)))
        lines.push_back(d.Text());
    return lines;
}

// The factory text of RadarSettings with element 1 replaced.
std::string Radar(const char* element1) {
    return std::string("[Default]\r\nPAR25R00=0003_") + element1 +
           "_001E_00C0_0078_0000_007A_0000_00BC_0001_003F_0001_0081_0002_001C_0000_0000_0001_00D7_0000_0000\r\n";
}

TEST(ConfigDiff, ComparesAsTheUnitWouldHoldTheValues) {
    struct TCase {
        const char* name;
        std::string before, after;
        std::vector<std::string> lines;
    };
    const std::string none = "[Default]\r\n";
    const TCase cases[] = {
        {"equal", Radar("0001"), none, {}},
        {"one byte of one vector", Radar("0001"), Radar("0002"), {"RadarSettings[1]: 1 -> 2"}},
        {"scalar", none, "[Default]\r\nPAR37R00=0004\r\n", {"AlarmCycles: 1 -> 4"}},
        // VehicleTable49 uses the rows below CanOptions[2] (2 by default).
        {"table row inside the row limit", none, "[Default]\r\nPAR31R01=0001_0100_0000_0007\r\n",
         {"VehicleTable49[1][3]: 0 -> 7"}},
        {"table row beyond the row limit", none, "[Default]\r\nPAR31R02=0001_0002_0003\r\n", {}},
        {"a larger limit brings the row in", none,
         "[Default]\r\nPAR2FR00=0000_0006_0003\r\nPAR31R02=FFFF_FFFF_0003\r\n",
         {"CanOptions[2]: 2 -> 3", "VehicleTable49[2][2]: 0 -> 3"}},
        {"bits the link does not send", none, "[Default]\r\nPAR37R00=0101\r\n", {}},
        {"items only the unit fills", none, "[Default]\r\nPAR03R00=0031\r\nPAR1BR00=0009\r\n", {}},
    };
    for (const TCase& c : cases) EXPECT_EQ(Lines(c.before, c.after), c.lines) << c.name;
}

TEST(ConfigDiff, ATextFileEqualsAConfigurationFileOfTheSameValues) {
    // A hand-written text with one entry, and the whole configuration of
    // the same values as a configuration file holds it.
    const std::string text = "[Default]\r\nPAR37R00=0004\r\n";
    TIniText full;
    for (const TItemSpec& spec : ItemCatalog()) {
        if (spec.FromUnitOnly()) continue;
        std::vector<int> values = spec.Defaults;
        if (spec.Code == 55) values[0] = 4;
        for (int r = 0; r < spec.Rows; ++r)
            full.WriteString("Default", ItemKey(spec.Code, r),
                             TKuvSerialData::EncodeValues(values.data() + r * spec.Columns, spec.Columns));
    }
    TTempDir dir;
    ASSERT_TRUE(SaveCipherFile(full.ToText(), dir.File("Garage.c40")));
    EXPECT_EQ(Lines(text, LoadCipherFile(dir.File("Garage.c40"))), std::vector<std::string>{});
    EXPECT_EQ(Lines("[Default]\r\n", LoadCipherFile(dir.File("Garage.c40"))),
              std::vector<std::string>{"AlarmCycles: 1 -> 4"});
}

}  // namespace
}  // namespace kuv::test
