// The parameter editor on an 800 x 600 screen, below the 1024 x 768 its
// design needs: the whole window reduced to 480 x 540, and still nothing
// cut or covered in any shipped language.
#include "EditorFixture.h"

namespace kuv::test {
namespace {

class FormConfigSmallScreenTest : public EditorFixture, public ::testing::WithParamInterface<int> {
protected:
    static void SetUpTestSuite() { EnsureApplicationOnScreen(800, 600); }
    void SetUp() override {
        EditorFixture::SetUp();
        setup.programFolder = std::string(KUV_BIN_DIR) + "/";  // the shipped language tables
    }
};

TEST_P(FormConfigSmallScreenTest, ShowsTheReducedWindowWithNothingCut) {
    OpenOffline();
    data->SetLanguage(GetParam());
    ASSERT_EQ(data->GetLanguageIndex(), GetParam());
    ASSERT_TRUE(data->EcuSubModel->SetValue(6));
    OpenEditor();
    EXPECT_EQ(editor->size(), QSize(TFormConfig::kSmallWidth, TFormConfig::kSmallHeight));
    ExpectPagesWhole();
    ASSERT_TRUE(data->EcuSubModel->SetValue(4));
    OpenEditor();
    ShowPage("TabVari");
    ExpectPagesWhole();
}

INSTANTIATE_TEST_SUITE_P(Language, FormConfigSmallScreenTest, ::testing::Values(0, 1, 2, 3));

}  // namespace
}  // namespace kuv::test
