// The shipped language tables. Table 0 (Italian) holds the built-in text of
// every key the windows and the data module look up, so it is the list of
// keys: every other table must carry exactly its keys, with a text wherever
// table 0 has one.
#include "common/FileUtil.h"
#include "common/IniText.h"
#include "files/LanguageTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace kuv::test {
namespace {

const std::vector<std::string> kSources = {"Italian.ini", "English.ini", "French.ini", "Dutch.ini"};

std::string Source(const std::string& name) {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(std::string(KUV_SOURCE_DIR "/KuvPlus/lang/") + name, text)) << name;
    return text;
}

// Sections and keys compare without regard to case.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::set<std::string> Lower(const std::vector<std::string>& names) {
    std::set<std::string> out;
    for (const auto& n : names) out.insert(Lower(n));
    return out;
}

TEST(LanguageSources, AreUtf8WithoutRepeatedSectionsOrKeys) {
    for (const auto& name : kSources) {
        const std::string text = Source(name);
        EXPECT_TRUE(IsValidUtf8(text)) << name;
        // A repeated key would silently replace the first one's text.
        std::set<std::string> seen;
        std::string section;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            const std::string line(TrimView(std::string_view(text).substr(pos, end - pos)));
            pos = end + 1;
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                section = line;
                EXPECT_TRUE(seen.insert(Lower(line)).second) << name << ": " << line;
                continue;
            }
            const auto eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << name << ": " << line;
            const std::string key = section + std::string(TrimView(line.substr(0, eq)));
            EXPECT_TRUE(seen.insert(Lower(key)).second) << name << ": " << key;
        }
    }
}

TEST(LanguageSources, TableZeroHoldsTheTextsOfBothWindowsAndTheDataModule) {
    const TIniText italian(Source(kSources[0]));
    EXPECT_EQ(Lower(italian.SectionNames()),
              Lower({"MainStrings", "ConfigStrings", "DataStrings", "HistoryStrings", "SupportStrings"}));
    // Main window: 9 control texts, 20 messages, MessProgRetry (said after
    // a third failed firmware download) and the three texts about the
    // configuration a reprogramming writes back. Parameter editor: 113 keys
    // less the event counters 11 and 19 to 23, which have no label, the
    // texts saying that the unit is not connected, and the box about a
    // faulty vehicle library.
    EXPECT_EQ(italian.KeyNames("MainStrings").size(), 33u);
    EXPECT_EQ(italian.KeyNames("ConfigStrings").size(), 110u);
    EXPECT_EQ(italian.KeyNames("DataStrings").size(), 7u);
    // The support file: its button, hint and four messages.
    EXPECT_EQ(italian.KeyNames("SupportStrings").size(), 6u);
    EXPECT_EQ(italian.ReadString("ConfigStrings", "LabelHelp"), "Premere ENTER\\nper confermare");
    EXPECT_EQ(italian.ReadString("DataStrings", "MessEndConfigError"),
              "Error in ending download configuration. \\nIf you want retry press YES.");
}

class LanguageTranslation : public ::testing::TestWithParam<std::string> {};

TEST_P(LanguageTranslation, HasExactlyTheKeysOfTableZeroWithTexts) {
    const TIniText italian(Source(kSources[0]));
    const TIniText table(Source(GetParam()));
    EXPECT_EQ(Lower(table.SectionNames()), Lower(italian.SectionNames()));
    for (const auto& section : italian.SectionNames()) {
        EXPECT_EQ(Lower(table.KeyNames(section)), Lower(italian.KeyNames(section))) << section;
        for (const auto& key : italian.KeyNames(section)) {
            if (italian.ReadString(section, key).empty()) continue;
            EXPECT_FALSE(table.ReadString(section, key).empty()) << section << "/" << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Language, LanguageTranslation, ::testing::Values("English.ini", "French.ini", "Dutch.ini"),
                         [](const auto& test) { return test.param.substr(0, test.param.find('.')); });

// The library the build writes beside the programs gives back each source.
TEST(LanguageSources, BuiltLibraryHoldsEverySourceInOrder) {
    const std::string library = std::string(KUV_BIN_DIR) + "/Languages.dll";
    if (!FileExists(library)) GTEST_SKIP() << "Languages.dll not built";
    for (size_t i = 0; i < kSources.size(); ++i) {
        std::string text;
        EXPECT_TRUE(ReadLanguageLibrary(library, int(i), text)) << i;
        EXPECT_EQ(text, Source(kSources[i])) << kSources[i];
    }
    std::string text;
    EXPECT_FALSE(ReadLanguageLibrary(library, int(kSources.size()), text));
}

}  // namespace
}  // namespace kuv::test
