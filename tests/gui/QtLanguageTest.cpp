// Qt's own texts in the program's language: the buttons of the boxes and
// the file dialog follow the language buttons as the tables do, and every
// table text that names a button names the caption its box shows, in the
// main program's four languages and the updater's six.
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "MainWindowFixture.h"
#include "common/FileUtil.h"
#include "common/qt/QtTranslation.h"
#include "common/qt/QtUiServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace kuv::test {
namespace {

// The captions of Qt's buttons in each language of the main program.
struct TCaptions {
    int index;
    const char* yes;
    const char* no;
    const char* open;
    const char* cancel;
};
constexpr TCaptions kCaptions[] = {
    {0, "Sì", "No", "Apri", "Annulla"},
    {1, "Yes", "No", "Open", "Cancel"},
    {2, "Oui", "Non", "Ouvrir", "Annuler"},
    {3, "Ja", "Nee", "Openen", "Annuleren"},
};

// The data module's messages that offer Yes to repeat a pass.
constexpr const char* kRetryKeys[] = {"MessConnectionError", "MessLoadDataError", "MessSaveDataError",
                                      "MessLoadFileError",   "MessSaveFileError", "MessEndConfigError"};

std::string Caption(const QAbstractButton* b) { return b->text().remove('&').toStdString(); }

// Runs `open`, which shows a modal window of kind T; `look` sees it once it
// is up, then it is closed. False when no such window came within a
// generous deadline.
template <typename T>
bool WithModal(const std::function<void()>& open, const std::function<void(T&)>& look) {
    bool seen = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* window = qobject_cast<T*>(modal);
        if (window && window->isVisible() && !seen) {
            seen = true;
            look(*window);
            window->reject();
        } else if (modal && waited.elapsed() > 20000) {
            modal->close();
        }
    });
    poll.start(10);
    open();
    return seen;
}

std::set<std::string> BoxButtons(const QMessageBox& box) {
    std::set<std::string> out;
    for (const QAbstractButton* b : box.buttons()) out.insert(Caption(b));
    return out;
}

// Whether `text` names `caption`, letter case aside ("premere SÌ" names "Sì").
bool Names(const std::string& text, const std::string& caption) {
    return QString::fromStdString(text).contains(QString::fromStdString(caption), Qt::CaseInsensitive);
}

class QtLanguageTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        std::filesystem::remove(program.File("Languages.ini"));
        // The language library and Qt's catalogues as the build ships them.
        std::filesystem::copy_file(std::string(KUV_BIN_DIR) + "/Languages.dll", program.File("Languages.dll"));
        std::filesystem::copy(std::string(KUV_BIN_DIR) + "/translations", program.File("translations"));
        services = &qtUi;
    }
    void TearDown() override {
        qtUi.SetParentWindow(nullptr);
        MainWindowFixture::TearDown();
    }
    void OpenIn(int language) {
        Open();
        qtUi.SetParentWindow(form.get());
        QTest::mouseClick(Control<QToolButton>(kLanguageButtonNames[language]), Qt::LeftButton);
        ASSERT_EQ(data->GetLanguageIndex(), language);
    }
    // The captions of a real box of the window services, and its text.
    std::set<std::string> ShownButtons(const std::string& text, TMsgButtons buttons, std::string* shownText = nullptr) {
        std::set<std::string> captions;
        EXPECT_TRUE(WithModal<QMessageBox>(
            [&] { qtUi.MessageBox(TMsgKind::Error, "KUV-Plus", text, buttons, TMsgResult::No); },
            [&](QMessageBox& box) {
                captions = BoxButtons(box);
                if (shownText) *shownText = box.text().toStdString();
            }));
        return captions;
    }

    TQtUiServices qtUi{kApplicationTitle};
};

TEST_F(QtLanguageTest, QtsCataloguesShipBesideThePrograms) {
    for (const char* code : {"it", "en", "fr", "nl", "de", "es", "pt_BR"})
        EXPECT_TRUE(FileExists(std::string(KUV_BIN_DIR) + "/translations/qtbase_" + code + ".qm")) << code;
}

TEST_F(QtLanguageTest, BoxesAndTheFileDialogSpeakTheChosenLanguage) {
    for (const TCaptions& c : kCaptions) {
        SCOPED_TRACE(c.index);
        OpenIn(c.index);
        // The question before the updater starts: Yes / No.
        std::set<std::string> buttons;
        std::string text;
        EXPECT_TRUE(WithModal<QMessageBox>([&] { Control<QPushButton>("ButtonUpdate")->click(); },
                                           [&](QMessageBox& box) {
                                               buttons = BoxButtons(box);
                                               text = box.text().toStdString();
                                           }));
        EXPECT_EQ(buttons, (std::set<std::string>{c.yes, c.no}));
        EXPECT_EQ(text, data->LangText("MainStrings", "MessUpdate", ""));

        // The file dialog of "load a configuration".
        std::set<std::string> dialogButtons;
        EXPECT_TRUE(WithModal<QFileDialog>([&] { Control<QPushButton>("ButtonLoadConfig")->click(); },
                                           [&](QFileDialog& dialog) {
                                               for (const auto* box : dialog.findChildren<QDialogButtonBox*>())
                                                   for (const QAbstractButton* b : box->buttons())
                                                       dialogButtons.insert(Caption(b));
                                           }));
        EXPECT_TRUE(dialogButtons.contains(c.open)) << testing::PrintToString(dialogButtons);
        EXPECT_TRUE(dialogButtons.contains(c.cancel)) << testing::PrintToString(dialogButtons);
        form.reset();
        data.reset();
    }
}

// A retry box of the data module names Yes as its box shows it.
TEST_F(QtLanguageTest, TextsThatNameAButtonNameTheCaptionTheirBoxShows) {
    for (const TCaptions& c : kCaptions) {
        SCOPED_TRACE(c.index);
        OpenIn(c.index);
        for (const char* key : kRetryKeys) {
            const std::string text = data->LangText("DataStrings", key, "");
            const auto shown = ShownButtons(text, TMsgButtons::YesNo);
            EXPECT_TRUE(shown.contains(c.yes)) << key;
            EXPECT_TRUE(Names(text, c.yes)) << key << ": " << text;
        }
        // One the transfer engine shows itself: a pass from a unit that is
        // not there.
        std::string text;
        std::set<std::string> buttons;
        EXPECT_TRUE(WithModal<QMessageBox>([&] { data->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr); },
                                           [&](QMessageBox& box) {
                                               buttons = BoxButtons(box);
                                               text = box.text().toStdString();
                                           }));
        EXPECT_EQ(buttons, (std::set<std::string>{c.yes, c.no}));
        EXPECT_TRUE(Names(text, c.yes)) << text;
        form.reset();
        data.reset();
    }
}

// The updater's question on Cancel during the installation (OK / Cancel),
// in each of its string table's languages.
TEST_F(QtLanguageTest, TheUpdatersCancelQuestionNamesItsBoxsButtons) {
    struct Case {
        int block;
        const char* ok;
        const char* cancel;
    };
    const Case cases[] = {{0, "OK", "Annulla"},  {1, "OK", "Cancel"},   {2, "OK", "Annuler"},
                          {3, "OK", "Abbrechen"}, {4, "Aceptar", "Cancelar"}, {5, "OK", "Cancelar"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        ASSERT_TRUE(SetQtLanguage(program.Path(), update::LanguageCode(c.block)));
        const std::string text = update::UpdateText(c.block, update::txCancelQuestion);
        EXPECT_EQ(ShownButtons(text, TMsgButtons::OkCancel), (std::set<std::string>{c.ok, c.cancel}));
        EXPECT_TRUE(Names(text, c.ok)) << text;
        EXPECT_TRUE(Names(text, c.cancel)) << text;
    }
    SetQtLanguage(program.Path(), "it");
}

}  // namespace
}  // namespace kuv::test
