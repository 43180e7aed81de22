// The updater's wizard driven as a user would, against a local server: the
// pages the steps end on, the question on page 6, Back and a new search,
// the close box during a step, the languages and the log.
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "KuvUpdate/Main/MainForm.h"
#include "FakeUi.h"
#include "TestApplication.h"
#include "UpdateFixture.h"
#include "common/FileUtil.h"
#include "common/PackedBlock.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace kuv::test {
namespace {

using update::TMainForm;


class UpdateWizardTest : public UpdateFixture {
protected:
    // A QApplication has to exist before any widget is built; it is made once for the whole suite,
    // not per test.
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        program.Write("KUV-Plus.exe", "old program");
        // Backdating the installed program to kOld puts it before the catalogue's kNew lines; with
        // a kOld catalogue line, as in TheSearchEndsOnPageThreeOrFour, the search finds nothing to
        // update and ends on page 3.
        update::PlatformFileSystem().SetLastWriteTime(ProgramFile("KUV-Plus.exe"), TimeOf(kOld));
        ASSERT_TRUE(LzmaPack(newProgram, packed));
        ServeFile("update/KUV-Plus.ex_", packed);
        ServeFile("update/Languages.dll", "languages");
        ServeFile("config/cars/Fiat.c40", "[Default]\r\n");
        // Each catalogue size is the served body's length: the packed size for the program, 9 for
        // "languages" and 11 for "[Default]\r\n" (9 letters plus CR and LF).
        ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, packed.size()),
                        CatalogueLine("update/Languages.dll", kNew, 9),
                        CatalogueLine("config/cars/Fiat.c40", kNew, 11)});
    }

    // Every call builds a fresh form, and assigning it destroys the previous one, so a test can
    // open the wizard again with a clean state on the same server and folders.
    TMainForm& Open(int block = update::kEnglishBlock) {
        update::TWizardSetup setup;
        setup.folders = Folders();
        setup.settings = Settings();
        setup.languageBlock = block;
        form = std::make_unique<TMainForm>(setup, ui);
        form->show();
        return *form;
    }

    template <typename T = QLabel>
    T* Child(const char* name) {
        // A missing child is recorded as a failure that names it, and null is returned to the
        // caller.
        T* child = form->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString Caption(const char* name) { return Child<QPushButton>(name)->text(); }
    bool Enabled(const char* name) { return Child<QPushButton>(name)->isEnabled(); }
    void Next() { Child<QPushButton>("ButtonAvanti")->click(); }
    void Back() { Child<QPushButton>("ButtonIndietro")->click(); }
    void Cancel() { Child<QPushButton>("ButtonAnnulla")->click(); }
    // From the welcome page through the search.
    void Search() {
        Next();
        ASSERT_EQ(form->Page(), 1);
        Next();
    }
    std::vector<std::string> Column(const char* list, int column) {
        // Texts of one column in the list's top-level order; an empty list gives an empty vector.
        std::vector<std::string> texts;
        auto* view = Child<QTreeWidget>(list);
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            texts.push_back(view->topLevelItem(i)->text(column).toStdString());
        return texts;
    }
    // Runs `action` at the first event the running step lets through.
    void DuringTheStep(std::function<void()> action) { QTimer::singleShot(0, form.get(), std::move(action)); }

    TFakeUi ui;  // OK / Cancel questions answered OK unless scripted
    // Replaced by each Open, so only the latest wizard is live.
    std::unique_ptr<TMainForm> form;
    // The new program's bytes, packed once in SetUp; the list shows the packed size, and the
    // install must write these unpacked bytes.
    const std::string newProgram = Payload(200000, 31);
    std::string packed;
};

TEST_F(UpdateWizardTest, ASearchAndAnInstallationEndOnPageSeven) {
    Open();
    EXPECT_EQ(form->windowTitle(), "KUV-Plus Update");
    EXPECT_FALSE(Enabled("ButtonIndietro"));
    Search();
    ASSERT_EQ(form->Page(), 5);
    // Rows come in name order, not catalogue order.
    EXPECT_EQ(Column("ListView5", 0), (std::vector<std::string>{"Fiat.c40", "KUV-Plus.exe", "Languages.dll"}));
    EXPECT_EQ(Column("ListView5", 2), (std::vector<std::string>{"11", std::to_string(packed.size()), "9"}));
    EXPECT_EQ(Column("ListView5", 3)[1], ProgramFile("KUV-Plus.exe"));
    // The source shows with a backslash although the catalogue line uses a slash.
    EXPECT_EQ(Column("ListView5", 4)[1], "update\\KUV-Plus.ex_");
    EXPECT_EQ(Child<QTreeWidget>("ListView5")->headerItem()->text(4), "Source");
    EXPECT_TRUE(Enabled("ButtonAvanti") && Enabled("ButtonIndietro") && Enabled("ButtonAnnulla"));

    // Next on page 5 runs the installation on page 6, which ends on page 7.
    Next();
    ASSERT_EQ(form->Page(), 7);
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), newProgram);
    EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), "[Default]\r\n");
    EXPECT_EQ(Child<QTreeWidget>("ListView5")->topLevelItemCount(), 0);
    EXPECT_EQ(Caption("ButtonAvanti"), "End");
    EXPECT_FALSE(Enabled("ButtonIndietro") || Enabled("ButtonAnnulla"));
    // The installation page is ready for another use.
    EXPECT_EQ(Child("Label6_0")->text().toStdString(), update::UpdateText(1, update::txInstalling));
    EXPECT_FALSE(Child("Label6_1")->isHidden());

    // On page 7 the forward button reads End, and clicking it closes the wizard.
    Next();
    EXPECT_FALSE(form->isVisible());
    std::string log;
    // The log is written beside the program and its lines end in CR LF.
    ASSERT_TRUE(ReadWholeFile(ProgramFile("KUV-Update.http"), log));
    EXPECT_NE(log.find("DownloadFile KUV-Plus.ex_\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("InstalledFiles\r\n"), std::string::npos) << log;
}

TEST_F(UpdateWizardTest, TheSearchEndsOnPageThreeOrFour) {
    ServeCatalogue({CatalogueLine("update/KUV-Plus.exe", kOld, 11)});
    Open();
    Search();
    EXPECT_EQ(form->Page(), 3);
    EXPECT_EQ(Caption("ButtonAvanti"), "End");
    EXPECT_TRUE(ui.boxes.empty());

    // A 404 for the catalogue is a failed search: page 4, one warning box, and neither Back nor
    // Cancel.
    server.ServeStatus(kCataloguePath, 404, "<html>no</html>");
    Open();
    Search();
    EXPECT_EQ(form->Page(), 4);
    EXPECT_FALSE(Enabled("ButtonIndietro") || Enabled("ButtonAnnulla"));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(ui.boxes[0].caption, "KUV-Plus Update");
    EXPECT_EQ(ui.boxes[0].text, "Impossible obtaining the list of files to update. ");
}

TEST_F(UpdateWizardTest, AFailedDownloadEndsOnPageEightWithItsFile) {
    // The download is cut inside its body; the installation stops and nothing is put in place, not
    // even Fiat.c40, which downloaded fine.
    server.DropMidBody("/download/kuv-plus/update/KUV-Plus.ex_", packed);
    Open();
    Search();
    Next();
    ASSERT_EQ(form->Page(), 8);
    EXPECT_EQ(Column("ListView8", 4), (std::vector<std::string>{"update\\KUV-Plus.ex_"}));
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
    EXPECT_FALSE(FileExists(DocumentsFile("cars/Fiat.c40")));
}

TEST_F(UpdateWizardTest, AFailedSwapListsEveryFileWithTheOneThatFailedInBold) {
    // A file where the data folder's "cars" folder should be: Fiat.c40
    // cannot be put in place, so nothing is.
    documents.Write("cars", "in the way");
    Open();
    Search();
    Next();
    ASSERT_EQ(form->Page(), 8);
    EXPECT_EQ(Column("ListView8", 0), (std::vector<std::string>{"Fiat.c40", "KUV-Plus.exe", "Languages.dll"}));
    auto* list = Child<QTreeWidget>("ListView8");
    // Only the first row, Fiat.c40, is bold, since its folder is blocked by a plain file.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_EQ(list->topLevelItem(i)->font(0).bold(), i == 0) << i;
    EXPECT_NE(Child("Label8_0")->text().toStdString().find("No file has been installed"), std::string::npos);
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
}

TEST_F(UpdateWizardTest, ARefusedPublicationEndsOnPageFourWithItsReason) {
    // A missing signature refuses the whole catalogue, so the search ends as a failure with the
    // reason in the box.
    server.ServeStatus(kSignaturePath, 404, "no");
    Open();
    Search();
    EXPECT_EQ(form->Page(), 4);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("no signature (list.sums.sig)"), std::string::npos) << ui.boxes[0].text;
}

// A name the file system cannot hold is not listed; the page says which
// lines were left out and why, and the others install.
TEST_F(UpdateWizardTest, TheListPageNamesTheLinesTheSearchRefused) {
    // 300 letters plus ".dll" is 304 bytes, beyond the 255 the check allows, so this line is
    // dropped while the other two stay listed.
    const std::string longName = "update/" + std::string(300, 'n') + ".dll";
    ServeFile(longName, "x");
    ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, packed.size()), CatalogueLine(longName, kNew, 1),
                    CatalogueLine("config/cars/Fiat.c40", kNew, 11)});
    Open();
    Search();
    ASSERT_EQ(form->Page(), 5);
    EXPECT_EQ(Column("ListView5", 0), (std::vector<std::string>{"Fiat.c40", "KUV-Plus.exe"}));
    const QString text = Child("Label5_0")->text();
    EXPECT_TRUE(text.startsWith(QString::fromStdString(update::UpdateText(1, update::txLabel5_0))))
        << text.toStdString();
    // The long name cut in its middle.
    const QString line = "update/" + QString(16, 'n') + QChar(0x2026) + QString(20, 'n') +
                         ".dll: the file system cannot hold it: name longer than the file system's 255 bytes";
    EXPECT_TRUE(text.endsWith("\n\nCatalogue entries not listed, each with its reason:\n" + line))
        << text.toStdString();
    // The page makes room for the longer text above the list.
    QApplication::processEvents();
    // Checked after processing events so the layout has settled: a height for the width that fits
    // the label means its text is not clipped.
    QLabel* label = Child("Label5_0");
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    EXPECT_LT(label->geometry().bottom(), Child<QTreeWidget>("ListView5")->geometry().top());

    Next();
    ASSERT_EQ(form->Page(), 7);
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), newProgram);
    // A search without refused lines shows the page's text alone.
    Open();
    // The earlier installation replaced the program, so it is written and backdated again before
    // searching, or the one-line catalogue would list nothing.
    ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, packed.size())});
    program.Write("KUV-Plus.exe", "old program");
    update::PlatformFileSystem().SetLastWriteTime(ProgramFile("KUV-Plus.exe"), TimeOf(kOld));
    Search();
    ASSERT_EQ(form->Page(), 5);
    EXPECT_EQ(Child("Label5_0")->text().toStdString(), update::UpdateText(1, update::txLabel5_0));
}

// An https server whose certificate does not verify: the search ends on
// page 4 and its box says why.
TEST_F(UpdateWizardTest, ACertificateThatDoesNotVerifyIsNamedInTheBox) {
    const TTestCertificates certificates = MakeTestCertificates("IP:127.0.0.1");
    ASSERT_TRUE(server.ServeTls(certificates.certificateFile, certificates.keyFile));
    update::TWizardSetup setup;
    setup.folders = Folders();
    setup.settings = Settings();
    setup.settings.server = server.TlsUrl();  // no CAFile: the test's authority is unknown
    setup.languageBlock = update::kEnglishBlock;
    form = std::make_unique<TMainForm>(setup, ui);
    form->show();
    Search();
    EXPECT_EQ(form->Page(), 4);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("Impossible obtaining the list of files to update. \n\nthe server's certificate "
                                    "does not verify"),
              std::string::npos)
        << ui.boxes[0].text;
}

TEST_F(UpdateWizardTest, CancelOnPageSixAsksFirst) {
    Open();
    Search();
    ASSERT_EQ(form->Page(), 5);
    ui.answers = {TMsgResult::Ok};
    // Queued before Next, so the Cancel click runs while the installation step lets events
    // through, not after it.
    DuringTheStep([this] { Cancel(); });
    Next();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Question);
    EXPECT_EQ(ui.boxes[0].buttons, TMsgButtons::OkCancel);
    EXPECT_EQ(ui.boxes[0].text, "To continue choose Ok, to terminate the updating \nprocedure choose Cancel.");
    // Answering Ok to the question lets the installation go on to page 7.
    EXPECT_EQ(form->Page(), 7);  // OK: the installation went on

    // The first wizard is destroyed before the files it installed are put back.
    form.reset();
    program.Write("KUV-Plus.exe", "old program");
    update::PlatformFileSystem().SetLastWriteTime(ProgramFile("KUV-Plus.exe"), TimeOf(kOld));
    ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, packed.size())});
    Open();
    Search();
    ui.answers = {TMsgResult::Cancel};
    DuringTheStep([this] { Cancel(); });
    Next();
    // Answering Cancel stops the installation on page 8 with the old program kept.
    EXPECT_EQ(form->Page(), 8);
    EXPECT_EQ(Column("ListView8", 0), (std::vector<std::string>{"KUV-Plus.exe"}));
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
}

TEST_F(UpdateWizardTest, BackFromTheListAndSearchingAgainStartsAfresh) {
    Open();
    Search();
    ASSERT_EQ(Column("ListView5", 0).size(), 3u);
    // Back from the list goes to page 1, not through the result pages.
    Back();
    EXPECT_EQ(form->Page(), 1);
    ServeCatalogue({CatalogueLine("update/Languages.dll", kNew, 9)});
    // The new search shows only the new catalogue's line, nothing left from the first list.
    Next();
    ASSERT_EQ(form->Page(), 5);
    EXPECT_EQ(Column("ListView5", 0), (std::vector<std::string>{"Languages.dll"}));
    Back();
    // Two Backs lead from page 5 through 1 to 0, where Back is disabled.
    Back();
    EXPECT_EQ(form->Page(), 0);
    EXPECT_FALSE(Enabled("ButtonIndietro"));
}

TEST_F(UpdateWizardTest, CancelOnTheQuietPagesClosesAtOnce) {
    // Zero and one Next leave the wizard on pages 0 and 1; Cancel there, as on page 5 after a
    // search, closes without any question.
    for (int clicks : {0, 1}) {
        Open();
        for (int i = 0; i < clicks; ++i) Next();
        Cancel();
        EXPECT_FALSE(form->isVisible()) << clicks;
    }
    Open();
    Search();
    Cancel();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(UpdateWizardTest, TheCloseBoxDuringTheSearchStopsItAndThenCloses) {
    // The catalogue's body stalls partway, so the search is still running when the queued close
    // arrives.
    server.StallMidBody(kCataloguePath, std::string(100000, 'x'), 1000);
    Open();
    // Only to page 1; the close is queued before the second Next, which starts the search.
    Next();
    DuringTheStep([this] { form->close(); });
    Next();
    EXPECT_FALSE(form->isVisible());
    std::string log;
    ASSERT_TRUE(ReadWholeFile(ProgramFile("KUV-Update.http"), log));
    // The interrupted read is logged as terminated before the wizard goes away.
    EXPECT_NE(log.find("--->>> ERROR: TerminatedReadFile\r\n"), std::string::npos) << log;
}

TEST_F(UpdateWizardTest, TheLogIsRewrittenAlsoWhenClosedOnTheWelcomePage) {
    // An older log exists first, so the check shows the wizard empties it even when closed without
    // taking a step.
    program.Write("KUV-Update.http", "an older log");
    Open();
    form->close();
    EXPECT_TRUE(FileExists(ProgramFile("KUV-Update.http")));
    EXPECT_EQ(Read(ProgramFile("KUV-Update.http")), "");
}

TEST_F(UpdateWizardTest, TheWizardSpeaksTheLanguageOfItsBlock) {
    const struct {
        int block;
        const char* next;
        const char* top;
    } cases[] = {
        {0, "Avanti >", "Aggiornamento del programma KUV-Plus"},
        {1, "Forward >", "KUV-Plus software updating"},
        {2, "Suivant >", nullptr},
        {3, "Weiter >", nullptr},
        {4, "Siguiente >", nullptr},
        {5, "Seguinte >", nullptr},
    };
    for (const auto& c : cases) {
        Open(c.block);
        EXPECT_EQ(Caption("ButtonAvanti").toStdString(), c.next);
        // Only the Italian and English top labels are checked; the other blocks give nullptr and
        // skip it.
        if (c.top) {
            EXPECT_EQ(Child("LabelTop0")->text().toStdString(), c.top);
        }
        // Each block's page 8 label and first column heading must be the text of the string table
        // for that same block.
        EXPECT_EQ(Child("Label8_0")->text().toStdString(), update::UpdateText(c.block, update::txLabel8_0));
        EXPECT_EQ(Child<QTreeWidget>("ListView8")->headerItem()->text(0).toStdString(),
                  update::UpdateText(c.block, update::txColumnName));
    }
}

}  // namespace
}  // namespace kuv::test
