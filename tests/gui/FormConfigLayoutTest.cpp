// The parameter editor's pages as a user sees them on a 1280 x 1024 screen
// in every shipped language: nothing cut, covered or outside the window;
// every text the editor looks up is in every language table; every control
// of the value rules is there, of its kind, lists with their items.
#include "EditorFixture.h"
#include "KuvPlus/Controls/KuvComboBox.h"
#include "KuvPlus/Controls/KuvNumEdit.h"
#include "common/FileUtil.h"
#include "common/IniText.h"

#include <QCheckBox>
#include <QLabel>

namespace kuv::test {
namespace {

// The editor in a language, for a unit of a sub-model.
class FormConfigLayoutTest : public EditorFixture, public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    static void SetUpTestSuite() { EnsureApplicationOnScreen(1280, 1024); }
    void SetUp() override {
        EditorFixture::SetUp();
        // The program folder of the build, with the shipped language tables.
        setup.programFolder = std::string(KUV_BIN_DIR) + "/";
    }
};

TEST_P(FormConfigLayoutTest, EveryPageShowsItsTextsWhole) {
    const auto [language, subModel] = GetParam();
    OpenOffline();
    data->SetLanguage(language);
    ASSERT_EQ(data->GetLanguageIndex(), language);
    ASSERT_TRUE(data->EcuSubModel->SetValue(subModel));
    OpenEditor();
    EXPECT_EQ(editor->size(), QSize(TFormConfig::kWidth, TFormConfig::kHeight));
    ExpectPagesWhole();
}

INSTANTIATE_TEST_SUITE_P(, FormConfigLayoutTest,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Values(5, 6)),
                         [](const auto& testCase) {
                             return "Language" + std::to_string(std::get<0>(testCase.param)) + "SubModel" +
                                    std::to_string(std::get<1>(testCase.param));
                         });

TEST(FormConfigTexts, EveryKeyTheEditorAsksForIsInEveryShippedTable) {
    const std::vector<std::string> keys = TFormConfig::LanguageKeys();
    EXPECT_GE(keys.size(), 100u);
    for (const char* source : {"Italian.ini", "English.ini", "French.ini", "Dutch.ini"}) {
        std::string text;
        ASSERT_TRUE(ReadWholeFile(std::string(KUV_SOURCE_DIR "/KuvPlus/lang/") + source, text)) << source;
        const TIniText table(text);
        for (const std::string& key : keys)
            EXPECT_FALSE(table.ReadString("ConfigStrings", key).empty()) << source << ": " << key;
    }
}

class FormConfigControlsTest : public EditorFixture {
protected:
    static void SetUpTestSuite() { EnsureApplicationOnScreen(1280, 1024); }
};

TEST_F(FormConfigControlsTest, EveryRuleHasItsControl) {
    OpenOffline();
    OpenEditor();
    for (const TParamPage& page : ParamPages()) {
        for (const TParamRule& rule : page.rules) {
            SCOPED_TRACE(rule.name);
            QWidget* control = Ed(rule.name);
            EXPECT_EQ(control->parentWidget()->objectName().toStdString(), page.name);
            if (control->property("Tag").isValid()) {
                EXPECT_EQ(control->property("Tag").toInt(), rule.tag);
            }
            switch (rule.kind) {
                case TParamKind::Check: EXPECT_TRUE(qobject_cast<QCheckBox*>(control)); break;
                case TParamKind::List:
                    ASSERT_TRUE(qobject_cast<TKuvComboBox*>(control));
                    EXPECT_EQ(qobject_cast<TKuvComboBox*>(control)->count(), rule.items);
                    break;
                case TParamKind::Number: {
                    auto* edit = qobject_cast<TKuvNumEdit*>(control);
                    ASSERT_TRUE(edit);
                    EXPECT_EQ(edit->GetPrecision(), rule.number.precision);
                    EXPECT_EQ(edit->MaxValue(), rule.number.maxValue);
                    EXPECT_EQ(edit->MinValue(), rule.number.minValue);
                    break;
                }
                case TParamKind::Counter: EXPECT_TRUE(qobject_cast<QLabel*>(control)); break;
            }
        }
    }
}

}  // namespace
}  // namespace kuv::test
