// The one rule by which a text holds a configuration: what the program
// refuses before anything of a file reaches a unit.
#include "KuvPlus/IoData/ConfigCheck.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {

// The start of a program file, then text a configuration would hold.
constexpr char kBinary[] = "\x7F" "ELF\x02\x01\x01\0\0\0[Default]\r\nPAR37R00=0004\r\n";

TEST(ConfigCheck, ATextHoldsAConfigurationWhenAnItemTakesOneOfItsEntries) {
    struct TCase {
        const char* what;
        std::string text;
        const char* refusal;  // a part of the reason; nullptr: it holds a configuration
    };
    const TCase cases[] = {
        {"empty", "", "holds no text"},
        {"binary", std::string(kBinary, sizeof kBinary - 1), "binary"},
        {"a host name", "garage-pc\n", "holds no configuration"},
        {"another INI text", "[Settings]\r\nComPort=3\r\n", "holds no configuration"},
        {"the section alone", "[Default]\r\n", "holds no configuration"},
        {"an entry in another section", "[Main]\r\nPAR37R00=0004\r\n", "holds no configuration"},
        {"an entry before any section", "PAR37R00=0004\r\n[Default]\r\n", "holds no configuration"},
        {"only what the unit alone fills", "[Default]\r\nPAR0FR00=0005\r\nPAR03R00=0001\r\n",
         "holds no configuration"},
        {"a row the item does not have", "[Default]\r\nPAR37R01=0004\r\nPAR35RFC=0001\r\n", "holds no configuration"},
        {"a code no item has", "[Default]\r\nPAR10R00=0001\r\n", "holds no configuration"},
        {"one entry", "[Default]\r\nPAR37R00=0004\r\n", nullptr},
        {"letter case and blanks", "  [default]  \r\n par37r00 = 0004\r\n", nullptr},
        {"the last table row", "[Default]\r\nPAR35RFB=0001\r\n", nullptr},
        {"beside other sections", "; note\r\n[Main]\r\nA=1\r\n[Default]\r\nPAR2DR00=004B\r\n", nullptr},
    };
    for (const TCase& c : cases) {
        const std::string refusal = ConfigurationRefusal(c.text);
        if (c.refusal == nullptr) EXPECT_EQ(refusal, "") << c.what;
        else EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.what << ": " << refusal;
    }
}

}  // namespace
}  // namespace kuv::test
