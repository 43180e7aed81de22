// The full parameter editor: a modal window in which the installer edits
// the unit's configuration held by the data module, page by page. Every
// value confirmed in a control (Enter in an edit or a list, a click on a
// check box) goes at once through the data module's accessors, which write
// it to the unit while connected; the control then shows what the data
// module holds. "Memorizza modifiche" makes the unit keep the changes (it
// restarts and is connected again); "Reset to default" loads the factory
// values.
//
// Pages: General (service state, reset, the vehicle configuration tree),
// Radar, Signalling, Engine block (sub-models above 3), IN/OUT, Misc.,
// Diagnostics. What each control shows and writes is the page's table of
// value rules (IoData/ParamRules.h); this window binds those rules to its
// controls by name.
//
// Keyboard: Tab goes through the enabled controls in visual order, Space
// clicks check boxes and buttons, Ctrl+Tab changes page, Enter belongs to
// the edits and lists (no button is a default button), Esc closes the
// window from any control (an edit first brings back its confirmed value;
// an open list only closes).
#pragma once

#include "KuvPlus/IoData/ParamRules.h"
#include "KuvPlus/files/ResourcesOutline.h"
#include "common/UiServices.h"
#include "common/qt/FormBuilder.h"
#include "common/qt/QtUiServices.h"

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kuv {

class TStreamDati;
class TKuvNumEdit;

class TFormConfig : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 698;
    static constexpr int kSmallWidth = 480;  // screens below 1024 x 768
    static constexpr int kSmallHeight = 540;
    static constexpr int kHintDelayMs = 200;   // the limits hint of a numeric edit
    static constexpr int kHintShownMs = 2000;
    static constexpr int kLinkCheckMs = 500;   // how often the connection state is looked at

    // Messages of the window, in the order of the language table.
    enum TMessage {
        MessModifySave, MessErrorModify, MessResetConfig, MessErrorDownloadConfig, MessLoadBaseConfig,
        MessErrorLoadBaseConfig, MessOkLoadBaseConfig, MessNothingStored, MessErrorOutline,
        kMessageCount
    };

    // Built, scaled and captioned in the current language, showing the
    // General page. The opener sets the caption.
    explicit TFormConfig(TStreamDati& dataModule, QWidget* parent = nullptr);
    ~TFormConfig() override;

    const std::string& Message(TMessage m) const { return messages_[m]; }
    // Every key of the language table's editor section this window looks up.
    static std::vector<std::string> LanguageKeys();

    void ButtonSaveClick();
    void ButtonResetEcuClick();

public slots:
    void reject() override;  // Esc, the title bar's close button, "Uscita"

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TBusy;
    // A control and the rule it shows.
    struct TBound {
        const TParamPage* page;
        const TParamRule* rule;
        QWidget* widget;
    };
    // A label that follows a control: shown with it, greyed while it is
    // disabled.
    struct TFollower {
        QWidget* label;
        QWidget* control;
    };

    void BuildWindow();
    void BindControls();
    void ApplyLanguageTexts();
    std::string Lang(const char* key, const char* defaultText) const;
    // Fills the page from the items: check boxes and lists under FLoading,
    // then the edits, then showing, enabling and greying, then the save
    // button (except on the read-only diagnostics page).
    void ShowPage(const TParamPage& page);
    void ShowPageAt(int index);
    // The common handler of every control: the rule's writes for the value
    // the control confirmed, then the page shown again from the items.
    void Confirm(const TBound& bound);
    void EditEnter(TKuvNumEdit* edit);
    void EditExit();
    void ShowLimitsHint();
    // The unit is connected, or the editor says it is not.
    void ShowLinkState();
    // The vehicle configuration tree (PageGeneralTree.cpp): its filling when
    // the window is built, the unit's code and node (also after a reset and
    // a choice), and the choice of a configuration.
    void LoadConfigTree();
    void IndexConfigNodes();
    void ShowCurrentConfig();
    void TreeConfigDblClick();
    // Work with the unit while the window is busy; `work` gets the window's
    // progress bar, shown, when `showBar`, and none otherwise.
    void BusyWork(bool showBar, const std::function<void(TProgressBar*)>& work);
    TMsgResult Box(TMsgKind kind, const std::string& text, TMsgButtons buttons = TMsgButtons::Ok,
                   TMsgResult defaultAnswer = TMsgResult::Ok);

    TStreamDati& data_;
    TFormScale scale_;
    bool FLoading = false;
    bool busy_ = false;
    std::string FCarConfigCaption;
    std::array<std::string, kMessageCount> messages_;
    std::vector<TBound> bound_;
    std::vector<TFollower> followers_;
    TKuvNumEdit* hintEdit_ = nullptr;
    std::unique_ptr<TQtProgressBar> bar_;
    TVehicleIndex FNodeKeys;                   // the tree's nodes with their codes, in index order
    std::string outlineError_;                 // a faulty outline's box, shown once the window is (with its caption)
    std::vector<QTreeWidgetItem*> nodeItems_;  // the tree's item of each node

    QLabel* LabelHelp = nullptr;
    QLabel* LabelEcuOffline = nullptr;
    QTabWidget* PageControl = nullptr;
    QPushButton* ButtonSave = nullptr;
    QPushButton* ButtonExit = nullptr;
    QPushButton* ButtonResetEcu = nullptr;
    QLabel* LabelCarConfig = nullptr;
    QLabel* LabelCurrConfig = nullptr;
    QTreeWidget* TreeConfig = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QTimer* HintTimer = nullptr;
    QTimer* LinkTimer = nullptr;
};

}  // namespace kuv
