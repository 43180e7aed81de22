// The shipped language tables. Table 0 (Italian) holds the built-in text of
// every key the windows and the data module look up, so it is the list of
// keys: every other table must carry exactly its keys, with a text wherever
// table 0 has one.
#include "KuvPlus/files/LanguageTable.h"
#include "common/FileUtil.h"
#include "common/IniText.h"
#include "common/Text.h"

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
std::set<std::string> Lower(const std::vector<std::string>& names) {
    std::set<std::string> out;
    for (const auto& n : names) out.insert(LowerCase(n));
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
                EXPECT_TRUE(seen.insert(LowerCase(line)).second) << name << ": " << line;
                continue;
            }
            const auto eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << name << ": " << line;
            const std::string key = section + std::string(TrimView(line.substr(0, eq)));
            EXPECT_TRUE(seen.insert(LowerCase(key)).second) << name << ": " << key;
        }
    }
}

TEST(LanguageSources, TableZeroHoldsTheTextsOfBothWindowsAndTheDataModule) {
    const TIniText italian(Source(kSources[0]));
    EXPECT_EQ(Lower(italian.SectionNames()),
              Lower({"MainStrings", "ConfigStrings", "DataStrings", "HistoryStrings", "SupportStrings"}));
    // Main window: 9 control texts, 20 messages, MessProgRetry (said after
    // a third failed firmware download), the three texts about the
    // configuration a reprogramming writes back and MessPortAccess (a
    // serial port the system refused this user). Parameter editor: 113 keys
    // less the event counters 11 and 19 to 23, which have no label, the
    // texts saying that the unit is not connected, and the box about a
    // faulty vehicle library.
    EXPECT_EQ(italian.KeyNames("MainStrings").size(), 34u);
    EXPECT_EQ(italian.KeyNames("ConfigStrings").size(), 110u);
    EXPECT_EQ(italian.KeyNames("DataStrings").size(), 7u);
    // The support file: its button, hint and four messages.
    EXPECT_EQ(italian.KeyNames("SupportStrings").size(), 6u);
    EXPECT_EQ(italian.ReadString("ConfigStrings", "LabelHelp"), "Premere ENTER\\nper confermare");
    // The data module's built-in messages are English; table 0 says them in
    // Italian, naming the Italian buttons of its boxes.
    EXPECT_EQ(italian.ReadString("DataStrings", "MessEndConfigError"),
              "Errore nella conclusione dello scarico della configurazione. \\nPer riprovare premere SÌ.");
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

// What a text carries besides words: its placeholders ("%1", "%2", filled
// in by the program) and its line breaks (backslash-n), in order.
std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> marks;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) marks.push_back(text.substr(i, 2));
        if (text[i] == '\\' && text[i + 1] == 'n') marks.push_back("\\n");
    }
    return marks;
}

// A translation that drops a placeholder loses a number the user needs; one
// that drops a line break runs two sentences into a line the window did not
// make room for.
TEST_P(LanguageTranslation, CarriesThePlaceholdersAndLineBreaksOfTableZero) {
    const TIniText italian(Source(kSources[0]));
    const TIniText table(Source(GetParam()));
    for (const auto& section : italian.SectionNames())
        for (const auto& key : italian.KeyNames(section)) {
            auto expected = Placeholders(italian.ReadString(section, key));
            auto got = Placeholders(table.ReadString(section, key));
            // Placeholders may change places with the words; breaks stay.
            std::sort(expected.begin(), expected.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected) << section << "/" << key << ": " << table.ReadString(section, key);
        }
}

TEST(LanguageSources, PlaceholdersAreFoundAsTheProgramFillsThem) {
    EXPECT_EQ(Placeholders("Scrivere?\\n%1 valori, %2"), (std::vector<std::string>{"\\n", "%1", "%2"}));
    EXPECT_EQ(Placeholders("100% fatto\\"), std::vector<std::string>{});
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
