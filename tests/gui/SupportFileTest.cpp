// The main window's support file: Ctrl+Shift+S and the button beside
// "Storico" show the list of what goes in, then save the zip where the user
// says (checked with unzip); No saves nothing; a file that cannot be
// written says why.
#include "MainWindowFixture.h"
#include "common/FileUtil.h"

#include <QTest>
#include <QToolButton>

namespace kuv::test {
namespace {

class SupportFileWindowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        AddUnit("COM1");
        Open(0);
        form->fileDialog = [this](const TFormMain::TFileDialogRequest& r) {
            requests.push_back(r);
            return target;
        };
    }

    TTempDir files;
    std::string target = files.File("support.zip");
    std::vector<TFormMain::TFileDialogRequest> requests;
};

TEST_F(SupportFileWindowTest, ShortcutShowsTheListThenWritesTheFile) {
    form->ActionConnectEcuExecute();
    ASSERT_TRUE(data->Proto->IsConnected()) << (ui.boxes.empty() ? "" : ui.boxes[0].text);
    ui.boxes.clear();
    ui.answers = {TMsgResult::Yes};
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);

    ASSERT_EQ(ui.boxes.size(), 2u);
    // First the list, as a question; the file is written only after it.
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Question);
    for (const char* part : {"versions.txt", "ports.txt", "trace.txt", "unit.txt", "KUV-Plus.ini"})
        EXPECT_NE(ui.boxes[0].text.find(part), std::string::npos) << part << "\n" << ui.boxes[0].text;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].defaultSuffix, "zip");
    EXPECT_EQ(ui.boxes[1].kind, TMsgKind::Information) << ui.boxes[1].text;
    EXPECT_NE(ui.boxes[1].text.find(target), std::string::npos);
    EXPECT_TRUE(files.Shell("unzip -tq support.zip >/dev/null"));
    EXPECT_TRUE(files.Shell("unzip -p support.zip trace.txt | grep -q 'connect'"));
    EXPECT_TRUE(files.Shell("unzip -p support.zip versions.txt | grep -q '^Qt: 6'"));
}

TEST_F(SupportFileWindowTest, ButtonBesideTheHistoryAndNoSavesNothing) {
    auto* button = Control<QToolButton>("ButtonSupport");
    EXPECT_TRUE(button->isEnabled());  // also with no unit connected
    ui.answers = {TMsgResult::No};
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(FileExists(target));
}

TEST_F(SupportFileWindowTest, UnwritableFileSaysWhy) {
    target = files.File("missing/support.zip");
    ui.answers = {TMsgResult::Yes};
    QTest::mouseClick(Control<QToolButton>("ButtonSupport"), Qt::LeftButton);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].kind, TMsgKind::Error);
    EXPECT_NE(ui.boxes[1].text.find("missing/support.zip"), std::string::npos) << ui.boxes[1].text;
}

}  // namespace
}  // namespace kuv::test
