// The updater's wizard: nine pages in a stack without tabs and three
// buttons. It searches the distributor's server for newer files (page 2)
// and installs them (page 6) through the updater's engine, and shows what
// the engine reports on those pages.
//
//   page  shows                        Next            Back      Cancel
//   0     welcome                      page 1          -         closes
//   1     before the search            search (2)      page 0    closes
//   2     the search running           -               -         stops the search
//   3     nothing to install           closes ("End")  -         -
//   4     the search failed            closes          -         -
//   5     files to install (list)      install (6)     page 1    closes
//   6     the installation running     -               -         asks, then stops it
//   7     installed                    closes          -         -
//   8     not installed (list)         closes          -         -
//
// Closing the window while a step runs acts as Cancel; the window closes
// when the step has ended. The update log is saved as "KUV-Update.http" in
// the program folder whenever the window closes.
#pragma once

#include "KuvUpdate/Engine/UpdateStrings.h"
#include "KuvUpdate/Engine/Updater.h"
#include "common/UiServices.h"

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace kuv::update {

class TTaskbarProgress;

// The wizard's caption, also of its boxes.
inline constexpr const char* kWizardCaption = "KUV-Plus Update";

struct TWizardSetup {
    TUpdateFolders folders;
    TUpdateSettings settings;
    int languageBlock = kEnglishBlock;
};

class TMainForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 614;
    static constexpr int kClientHeight = 481;
    static constexpr int kPageCount = 9;

    TMainForm(const TWizardSetup& setup, TUiServices& ui, QWidget* parent = nullptr);
    ~TMainForm() override;

    void ButtonAvantiClick();
    void ButtonIndietroClick();
    void ButtonAnnullaClick();
    // The search (page 2) and the installation (page 6).
    void ActionRicercaFilesExecute();
    void ActionVisualizzaFilesExecute();

    int Page() const;
    TUpdater& Updater() { return updater_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class TPageObserver;

    void BuildWindow();
    void ApplyTexts();
    void ShowPage(int page);
    // Pages 3, 4, 7 and 8: only Next, which reads "End" and closes.
    void ShowEndPage(int page);
    // The page's text, and below it the catalogue lines the search refused.
    void ShowRefusedLines(const char* label, int text);
    void FillList(QTreeWidget* list, const std::vector<TUpdateEntry>& entries);
    QString Text(int n) const;
    void AskToCancelInstallation();
    void StepEnded();

    TUiServices& ui_;
    int block_;
    std::unique_ptr<TPageObserver> observer_;
    TUpdater updater_;
    std::unique_ptr<TTaskbarProgress> taskbar_;
    bool stepRunning_ = false;
    bool closeAfterStep_ = false;

    QStackedWidget* PageControl = nullptr;
    QPushButton* ButtonIndietro = nullptr;
    QPushButton* ButtonAvanti = nullptr;
    QPushButton* ButtonAnnulla = nullptr;
    QLabel* Label2_1 = nullptr;
    QLabel* Label2_2 = nullptr;
    QLabel* Label6_0 = nullptr;
    QLabel* Label6_1 = nullptr;
    QLabel* Label6_2 = nullptr;
    QLabel* Label6_3 = nullptr;
    QProgressBar* ProgressBar6_0 = nullptr;
    QProgressBar* ProgressBar6_1 = nullptr;
    QTreeWidget* ListView5 = nullptr;
    QTreeWidget* ListView8 = nullptr;
};

}  // namespace kuv::update
