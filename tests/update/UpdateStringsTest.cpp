// The updater's string table and the choice of its language.
#include "KuvUpdate/Engine/UpdateStrings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kuv::test {
namespace {

using namespace update;

// Each case sets the three locale variables and expects the block that LanguageBlock gives for
// UserPrimaryLanguage. LC_ALL wins over LANG: Italian gives 0 although LANG is English.
// LC_MESSAGES wins over LANG: French gives 2. An empty LC_ALL is passed over for LANG, so German
// gives 3. Languages without a block, "C" and no variables at all fall back to block 1.
TEST(UpdateStringsTest, TheLocaleChoosesTheBlock) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        // Expected index into the string table for this case.
        int block;
    } cases[] = {
        {"it_IT.UTF-8", nullptr, "en_GB.UTF-8", 0},
        {nullptr, nullptr, "en_US.UTF-8", 1},
        {nullptr, "fr_FR", "it_IT", 2},
        {"", nullptr, "de_DE@euro", 3},
        {nullptr, nullptr, "es_ES.UTF-8", 4},
        {nullptr, nullptr, "pt_BR.UTF-8", 5},
        {nullptr, nullptr, "nl_NL.UTF-8", 1},
        {nullptr, nullptr, "ja_JP.UTF-8", 1},
        {nullptr, nullptr, "C", 1},
        {nullptr, nullptr, nullptr, 1},
    };
    for (const auto& c : cases) {
        // A null value removes the variable instead of setting it empty, because an empty LC_ALL
        // is a case of its own.
        auto set = [](const char* name, const char* value) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        };
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        // LANG is printed so that a failing case can be told apart.
        EXPECT_EQ(LanguageBlock(UserPrimaryLanguage()), c.block) << (c.lang ? c.lang : "-");
    }
    // Clears the variables so that the last case's locale does not carry over into later tests.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}

// Spot-checks exact texts in blocks 0, 1 and 3. Then every listed text id must be non-empty in
// each block from 0 up to kLanguageBlocks. Ids 0 and 71, and block 6, give an empty string rather
// than failing.
TEST(UpdateStringsTest, EveryUsedTextIsThereInEveryLanguage) {
    EXPECT_EQ(UpdateText(0, txCancelQuestion),
              "Per proseguire scegliere Ok, per terminare la procedura \ndi aggiornamento scegliere Annulla.");
    EXPECT_EQ(UpdateText(1, txLabelSottoTitolo5),
              "Some more updated files have been found; it is now possible to install them automatically.   ");
    EXPECT_EQ(UpdateText(1, txLabelTitolo6), "Iinstallation updated files");
    EXPECT_EQ(UpdateText(3, txButtonNext), "Weiter >");
    for (int block = 0; block < kLanguageBlocks; ++block)
        for (int n : {txLabelTop0, txLabel1_1, txLabel4_0, txLabel5_0, txLabel6_2, txLabel8_0, txColumnSource,
                      txButtonEnd, txNoCatalogue, txCancelQuestion, txDisconnected})
            EXPECT_FALSE(UpdateText(block, n).empty()) << block << " " << n;
    EXPECT_EQ(UpdateText(1, 0), "");
    EXPECT_EQ(UpdateText(1, 71), "");
    EXPECT_EQ(UpdateText(6, txLabelTop0), "");
}

}  // namespace
}  // namespace kuv::test
