/*
 * Builds the parameter editor from constant row tables (the frame's head, each page's table from
 * ConfigRows.h, the tail), then binds each rule of ParamPages() to the control of the same name,
 * so that every confirmed value goes through Confirm, which writes it with the rule and shows the
 * page again from the data module. The constructor does the work in order: build the window, bind
 * the controls, apply the language texts, adjust to the sub-model, load the tree and set the size;
 * showEvent fills the first page. Two flags are shared by the handlers: busy_ makes them return
 * while work with the unit runs, and FLoading marks a page being filled.
 */
#include "KuvPlus/Config/FormConfig.h"

#include "KuvPlus/Config/ConfigRows.h"
#include "KuvPlus/Controls/KuvComboBox.h"
#include "KuvPlus/Controls/KuvNumEdit.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "common/qt/LineJob.h"
#include "common/qt/QtUiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <utility>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits here at file scope; the
// constructor calls it before BuildWindow loads the ":/images/..." pictures.
static void InitKuvPlusResources() { Q_INIT_RESOURCE(KuvPlus); }

namespace kuv {

namespace config {

// Factory placed in the create member of EditRow rows; the new edit is parented to the given
// widget, so Qt deletes it with the page.
QWidget* NewNumEdit(QWidget* parent) {
    auto* edit = new TKuvNumEdit(parent);
    edit->setCursor(Qt::PointingHandCursor);
    return edit;
}

// Factory for ListRow rows; the row also carries the list's items.
QWidget* NewList(QWidget* parent) { return new TKuvComboBox(parent); }

}  // namespace config

namespace {

using namespace config;

// Every Lang lookup of this window goes to this section of the language table.
constexpr const char* kSection = "ConfigStrings";
constexpr const char* kGrey = "#808080";  // a label whose option is off

// Pairs a message's language key with its built-in text; the array is indexed by TMessage, so its
// entries must stay in the enum's order.
struct TMessageDefault {
    const char* key;
    const char* text;
};
// Built-in texts of the window's messages, in TFormConfig::TMessage order.
constexpr TMessageDefault kMessageDefaults[TFormConfig::kMessageCount] = {
    {"MessModifySave",
     "Memorizzare in centrale tutte le modifiche effetuate? \nNB: le vecchie impostazioni andranno perdute"},
    {"MessErrorModify", "Errore nel salvataggio dei nuovi dati in centrale"},
    {"MessResetConfig",
     "Caricare la configurazione di default per la centrale corrente? \nNB: la vecchia configurazione andrà perduta"},
    {"MessErrorDownloadConfig", "Errore nello scarico della configurazione in centrale. \nVerificare e riprovare"},
    {"MessLoadBaseConfig",
     "Caricare le impostazioni di base per il nuovo modello selezionato? \nNB: le vecchie impostazione andranno "
     "perdute"},
    {"MessErrorLoadBaseConfig", "Errore nel caricamento della configurazione di base. \nVerificare e riprovare"},
    {"MessOkLoadBaseConfig", "Impostazioni di base per il modello selezionato\nmemorizzate correttamente"},
    {"MessNothingStored", "La centrale non è connessa: nessuna modifica è stata memorizzata in centrale."},
    {"MessErrorOutline",
     "Elenco delle configurazioni VETTURA non valido (%1, riga %2).\nL'albero delle configurazioni resta vuoto."},
};

// The window around the pages, control by control (common/qt/FormBuilder.h).
using enum TControlKind;
using enum TPlace;

constexpr TControlLook kFormLayout{.margins = {0, 0, 0, 0}, .spacing = 0};
// The "#PanelTop" selector matches only the widget with that object name, so the grey background
// does not reach the panel's children.
constexpr TControlLook kTopPanel{.style = "#PanelTop { background: #7F7F7F; }"};
constexpr TControlLook kTopLayout{.margins = {10, 8, 14, 8}};
constexpr TControlLook kLogo{.picture = {200, 57}};
constexpr TControlLook kSideLayout{.spacing = 4};
// Starts hidden; ShowLinkState shows it while the unit is not connected.
constexpr TControlLook kOffline{.points = 9,
                                .bold = true,
                                .align = Qt::AlignRight | Qt::AlignVCenter,
                                .flags = lfWordWrap | lfHidden,
                                .style = "color: white; background: #ED1C24; padding: 3px 6px;"};
// Starts hidden; EditEnter shows it while a numeric edit has the focus, and EditExit hides it.
constexpr TControlLook kHelp{.points = 12,
                             .bold = true,
                             .align = Qt::AlignRight | Qt::AlignBottom,
                             .flags = lfWordWrap | lfHidden,
                             .style = "color: white;"};
constexpr TControlLook kPageControl{.points = 9.5, .bold = true};
constexpr TControlLook kBottomPanel{.style = "#PanelBottom { background: #7F7F7F; }"};
constexpr TControlLook kBottomLayout{.margins = {12, 9, 12, 10}, .spacing = 40};
constexpr TControlLook kBottomButton{.points = 11, .bold = true, .picture = {32, 32}};
// Placed by hand in resizeEvent rather than by a layout, and shown only during a transfer.
constexpr TControlLook kProgressBar{.flags = lfHidden | lfNoText};

// The frame: the top panel with the logo and the help, the pages.
constexpr TControlRow kHead[] = {
    {nullptr, VBox, "LayoutForm", Layout, 0, 0, 0, 0, nullptr, &kFormLayout},
    {"LayoutForm", Panel, "PanelTop", Fixed, 0, 0, 0, 120, nullptr, &kTopPanel},
    {"PanelTop", HBox, "LayoutTop", Layout, 0, 0, 0, 0, nullptr, &kTopLayout},
    {"LayoutTop", Label, "ImageLogo", Layout, 0, 0, 0, 0, nullptr, &kLogo, 0, ":/images/logo.svg"},
    {"LayoutTop", VBox, "LayoutSide", Layout, 0, 0, 0, 0, nullptr, &kSideLayout, 1},
    {"LayoutSide", Label, "LabelEcuOffline", Layout, 0, 0, 0, 0,
     "Centrale non connessa: le modifiche restano solo nel PC", &kOffline},
    {"LayoutSide", Stretch, "", Layout, 0, 0, 0, 0, nullptr, nullptr, 1},
    {"LayoutSide", Label, "LabelHelp", Layout, 0, 0, 0, 0, "Premere ENTER\nper confermare", &kHelp},
    {"LayoutForm", Pages, "PageControl", Layout, 0, 0, 0, 0, nullptr, &kPageControl, 1},
    {"PageControl", Page, "TabGeneral", Layout, 0, 0, 0, 0, "Generale"},
    {"PageControl", Page, "TabRadar", Layout, 0, 0, 0, 0, "Radar"},
    {"PageControl", Page, "TabSignal", Layout, 0, 0, 0, 0, "Segnalazioni"},
    {"PageControl", Page, "TabBloccoMotore", Layout, 0, 0, 0, 0, "Blocco motore"},
    {"PageControl", Page, "TabInOut", Layout, 0, 0, 0, 0, "IN/OUT"},
    {"PageControl", Page, "TabVari", Layout, 0, 0, 0, 0, "Vari"},
    {"PageControl", Page, "TabDiagnosis", Layout, 0, 0, 0, 0, "Diagnosi"},
};

// The bottom panel with the two buttons, and the reset's progress bar.
constexpr TControlRow kTail[] = {
    {"LayoutForm", Panel, "PanelBottom", Fixed, 0, 0, 0, 79, nullptr, &kBottomPanel},
    {"PanelBottom", HBox, "LayoutBottom", Layout, 0, 0, 0, 0, nullptr, &kBottomLayout},
    {"LayoutBottom", Stretch, "", Layout, 0, 0, 0, 0, nullptr, nullptr, 1},
    {"LayoutBottom", PushButton, "ButtonSave", Fixed, 0, 0, 200, 60, "Memorizza modifiche", &kBottomButton, 0,
     ":/images/save.svg"},
    {"LayoutBottom", PushButton, "ButtonExit", Fixed, 0, 0, 140, 60, "Uscita", &kBottomButton, 0,
     ":/images/exit.svg"},
    {"LayoutBottom", Stretch, "", Layout, 0, 0, 0, 0, nullptr, nullptr, 1},
    {nullptr, ProgressBar, "ProgressBar", Manual, 0, 0, 0, 0, nullptr, &kProgressBar},
};

// The pages' tables in page order.
using TPageTable = TPageRows (*)();
// Every pass over the pages (building, binding, captions, language keys) walks this array, so its
// order also sets the Tab order of the pages' controls.
constexpr TPageTable kPageTables[] = {GeneralRows, RadarRows,  SignalRows,   EngineBlockRows,
                                      InOutRows,   VariRows,   DiagnosisRows};

// A push button's caption on two lines when one is too narrow for it:
// broken at the blank nearest the middle.
void WrapButtonText(QPushButton* button) {
    // simplified() turns an earlier line break back into a blank, so a caption that was wrapped
    // for one language starts from a single line again.
    QString text = button->text().simplified();
    // Room for the text is the button's width less its icon and 24 pixels of padding; a 200-pixel
    // button with a 32-pixel icon leaves 144.
    const int room = button->width() - button->iconSize().width() - 24;
    if (button->fontMetrics().horizontalAdvance(text) <= room) {
        button->setText(text);
        return;
    }
    // Looks for the blank nearest the middle; with "Memorizza modifiche" (19 characters, middle
    // 19/2 = 9) the blank at 9 wins. On a tie the first blank is kept, and a caption with no blank
    // stays on one line.
    int best = -1;
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == u' ' && (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)))
            best = i;
    if (best >= 0) text[best] = u'\n';
    button->setText(text);
}

// Sets the WindowText role to grey or black, so a follower label reads as off or on, whatever its
// previous colour was.
void SetGrey(QWidget* label, bool grey) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, grey ? QColor(kGrey) : QColor(Qt::black));
    label->setPalette(palette);
}

}  // namespace

// Long work of the window: the busy cursor, and nothing of the window takes
// input until it is done (pending events still run, so it repaints).
class TFormConfig::TBusy {
public:
    // busy_ is set first so the handlers return at once; processEvents runs without user input so
    // the disabled controls and the wait cursor paint before the blocking work begins.
    explicit TBusy(TFormConfig& form) : form_(form) {
        form_.busy_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        for (QWidget* w : Parts()) w->setEnabled(false);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~TBusy() { End(); }
    // Does nothing once busy_ is false, so an early End before a message box and the destructor
    // restore the override cursor only once, keeping Qt's cursor stack balanced.
    void End() {
        if (!form_.busy_) return;
        for (QWidget* w : Parts()) w->setEnabled(true);
        QApplication::restoreOverrideCursor();
        form_.busy_ = false;
    }

private:
    // Only the pages and the bottom panel are disabled; the top panel's help and offline labels
    // stay as they are.
    std::array<QWidget*, 2> Parts() const {
        return {form_.PageControl, FormControl<QWidget>(form_, "PanelBottom")};
    }
    TFormConfig& form_;
};

// The constructor's order matters: controls must exist before the texts are applied, and
// visibility is adjusted to the sub-model before the first page is shown.
TFormConfig::TFormConfig(TStreamDati& dataModule, QWidget* parent) : QDialog(parent), data_(dataModule) {
    InitKuvPlusResources();
    setObjectName("FormConfig");
    setWindowTitle("PROGRAMMAZIONE PARAMETRI");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Built-in texts first, so Message() has a value even before ApplyLanguageTexts replaces them.
    for (size_t i = 0; i < messages_.size(); ++i) messages_[i] = kMessageDefaults[i].text;

    // The window from its tables, the whole of it scaled on a small screen.
    const bool small = IsSmallScreen();
    // One scale for the whole window; design pixels such as kEditWidth are multiplied by it when
    // the tables are built.
    scale_ = TFormScale(small ? kSmallScreenScale : 1.0);
    BuildWindow();
    // The texts of the current language.
    ApplyLanguageTexts();
    // What the unit's sub-model has.
    ButtonResetEcu->setVisible(data_.GetSubModel() != 6);
    // The engine block tab is both hidden and disabled at sub-models 3 and below, and turnPage
    // skips any tab that is either.
    const int engineBlock = PageControl->indexOf(FormControl<QWidget>(*this, "TabBloccoMotore"));
    PageControl->setTabVisible(engineBlock, data_.GetSubModel() > 3);
    PageControl->setTabEnabled(engineBlock, data_.GetSubModel() > 3);
    // The vehicle configuration tree.
    LoadConfigTree();
    // The size, and the General page first.
    if (small)
        setFixedSize(kSmallWidth, kSmallHeight);
    else
        setFixedSize(kWidth, kHeight);
    // The currentChanged connection is made only after the first page is selected, so building
    // raises no ShowPageAt; showEvent fills the page.
    PageControl->setCurrentIndex(0);
    FLoading = false;
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) { ShowPageAt(index); });

    // Message boxes of the data module belong to this window while it is open.
    if (auto* qtUi = dynamic_cast<TQtUiServices*>(&data_.Ui())) qtUi->SetParentWindow(this);
}

// A limits hint may still be showing for up to kHintShownMs. The message-box parent is handed back
// only if it is still this window, so a parent set since then is kept.
TFormConfig::~TFormConfig() {
    QToolTip::hideText();
    if (auto* qtUi = dynamic_cast<TQtUiServices*>(&data_.Ui()); qtUi && qtUi->ParentWindow() == this)
        qtUi->SetParentWindow(parentWidget());
}

// Collects the keys for every row that has a caption, except fixed-text rows such as units; a row
// without a key falls back to its name. It also collects each list item's key and each message's
// key, then sorts them and removes duplicates so shared keys appear once.
std::vector<std::string> TFormConfig::LanguageKeys() {
    std::vector<std::string> keys;
    const auto add = [&keys](std::span<const TControlRow> rows) {
        for (const TControlRow& row : rows) {
            if (row.caption && !(row.look && (row.look->flags & lfFixedText)))
                keys.push_back(row.key ? row.key : row.name);
            for (const TListItem& item : row.items) keys.push_back(item.key);
        }
    };
    add(kHead);
    for (const TPageTable table : kPageTables) add(table().rows);
    add(kTail);
    for (const TMessageDefault& m : kMessageDefaults) keys.push_back(m.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// The head, the page tables and the tail are built in that order, so every parent name a row
// refers to already exists when the row is built.
void TFormConfig::BuildWindow() {
    // Tables in the order of the keyboard's Tab: the pages' controls, then
    // the buttons.
    BuildForm(*this, scale_, kHead);
    for (const TPageTable table : kPageTables) BuildForm(*this, scale_, table().rows);
    BuildForm(*this, scale_, kTail);
    KeepLastWordsTogether(*this);

    // Controls are found by object name once every table is built; ButtonResetEcu, the tree and
    // its labels come from the page tables.
    LabelHelp = FormControl<QLabel>(*this, "LabelHelp");
    LabelEcuOffline = FormControl<QLabel>(*this, "LabelEcuOffline");
    PageControl = FormControl<QTabWidget>(*this, "PageControl");
    ButtonSave = FormControl<QPushButton>(*this, "ButtonSave");
    ButtonExit = FormControl<QPushButton>(*this, "ButtonExit");
    ButtonResetEcu = FormControl<QPushButton>(*this, "ButtonResetEcu");
    LabelCarConfig = FormControl<QLabel>(*this, "LabelCarConfig");
    LabelCurrConfig = FormControl<QLabel>(*this, "LabelCurrConfig");
    TreeConfig = FormControl<QTreeWidget>(*this, "TreeConfig");
    ProgressBar = FormControl<QProgressBar>(*this, "ProgressBar");
    // The wrapper is what the transfers get, so they can drive the bar while it is shown.
    bar_ = std::make_unique<TQtProgressBar>(ProgressBar);

    // The help keeps its room while hidden, so nothing moves when it shows.
    for (QLabel* label : {LabelHelp, LabelEcuOffline}) {
        // With retainSizeWhenHidden, the hidden labels keep their room in the layout.
        QSizePolicy policy = label->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
    }
    // Every page's tab in view at once, in every language.
    PageControl->setUsesScrollButtons(false);
    PageControl->tabBar()->setStyleSheet(
        QString("QTabBar::tab { padding: %1px %2px; margin-right: 1px; border: 1px solid #9A9A9A;"
                " border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px;"
                " background: #E2E2E2; }"
                "QTabBar::tab:selected { background: white; }"
                "QTabBar::tab:!selected { margin-top: %3px; }")
            .arg(scale_.Scaled(5))
            .arg(scale_.Scaled(5))
            .arg(scale_.Scaled(3)));
    PageControl->setCursor(Qt::PointingHandCursor);
    PageControl->tabBar()->setCursor(Qt::PointingHandCursor);
    TreeConfig->setCursor(Qt::PointingHandCursor);
    TreeConfig->setIndentation(scale_.Scaled(19));
    // Enter belongs to the edits and lists: no button is a default button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Disabled until ShowPage finds the data module modified.
    ButtonSave->setEnabled(false);
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
    connect(ButtonExit, &QPushButton::clicked, this, [this] { close(); });
    connect(ButtonResetEcu, &QPushButton::clicked, this, [this] { ButtonResetEcuClick(); });

    // Ctrl+Tab and Ctrl+Shift+Tab change page wherever the focus is.
    const auto turnPage = [this](int step) {
        if (busy_) return;  // the page in view waits for the unit's answer
        const int count = PageControl->count();
        for (int i = 1; i < count; ++i) {
            // Steps around the tabs with wrap-around: from page 0 with step -1 and 7 tabs, ((0 -
            // 1) % 7 + 7) % 7 gives 6. Tabs that are hidden or disabled are skipped, and i stops
            // below count so the current page is never chosen again.
            const int page = ((PageControl->currentIndex() + step * i) % count + count) % count;
            if (PageControl->isTabVisible(page) && PageControl->isTabEnabled(page)) {
                PageControl->setCurrentIndex(page);
                return;
            }
        }
    };
    // Shift+Tab can arrive as Backtab, so both backward forms are bound.
    for (const auto& [keys, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1}}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [turnPage, step] { turnPage(step); });
    }

    // Single-shot: the limits hint appears kHintDelayMs after an edit gains the focus, unless
    // EditExit stops the timer first.
    HintTimer = new QTimer(this);
    HintTimer->setSingleShot(true);
    HintTimer->setInterval(kHintDelayMs);
    connect(HintTimer, &QTimer::timeout, this, [this] { ShowLimitsHint(); });
    // Repeats every kLinkCheckMs once showEvent starts it; a tick is skipped while the window is
    // busy.
    LinkTimer = new QTimer(this);
    LinkTimer->setInterval(kLinkCheckMs);
    connect(LinkTimer, &QTimer::timeout, this, [this] {
        if (!busy_) ShowLinkState();
    });

    // Must come last: binding looks up the controls that the tables have just built.
    BindControls();
}

// Every control of the pages' rules, with its limits and its handler; the
// labels that follow controls.
void TFormConfig::BindControls() {
    // The rules live in static page tables, so the page and rule pointers kept in bound_ stay
    // valid.
    for (const TParamPage& page : ParamPages()) {
        for (const TParamRule& rule : page.rules) {
            QWidget* widget = FormControl<QWidget>(*this, rule.name);
            bound_.push_back({&page, &rule, widget});
            // The handlers capture the index, not a pointer, because later push_backs may
            // reallocate bound_.
            const size_t index = bound_.size() - 1;
            if (auto* edit = qobject_cast<TKuvNumEdit*>(widget)) {
                // The maximum first, so that a positive minimum is taken.
                edit->SetPrecision(rule.number.precision);
                edit->SetMaxValue(rule.number.maxValue);
                edit->SetMinValue(rule.number.minValue);
                // Committed is the edit's confirmation (Enter), not every keystroke, so only
                // finished values reach Confirm.
                connect(edit, &TKuvNumEdit::Committed, this, [this, index] { Confirm(bound_[index]); });
                connect(edit, &TKuvNumEdit::Entered, this, [this, edit] { EditEnter(edit); });
                connect(edit, &TKuvNumEdit::Exited, this, [this] { EditExit(); });
            } else if (auto* list = qobject_cast<TKuvComboBox*>(widget)) {
                connect(list, &TKuvComboBox::Committed, this, [this, index] { Confirm(bound_[index]); });
            } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
                // clicked is emitted only when the user acts, not on setChecked, so ShowPage's
                // refill does not write back. Widgets of any other kind get no handler and are
                // only displayed.
                connect(check, &QCheckBox::clicked, this, [this, index] { Confirm(bound_[index]); });
            }
        }
    }
    // Follower pairs are resolved by name from every page's table, after all the controls exist.
    for (const TPageTable table : kPageTables)
        for (const auto& [label, control] : table().followers)
            followers_.push_back({FormControl<QWidget>(*this, label), FormControl<QWidget>(*this, control)});
}

std::string TFormConfig::Lang(const char* key, const char* defaultText) const {
    return data_.LangText(kSection, key, defaultText);
}

// Captions are applied to the same tables in the same order as they were built; afterwards the
// buttons are wrapped again, because a translated caption has a different width.
void TFormConfig::ApplyLanguageTexts() {
    const TTextLookup lookup = [this](const char* key, const char* builtIn) { return Lang(key, builtIn); };
    ApplyCaptions(*this, kHead, lookup);
    for (const TPageTable table : kPageTables) ApplyCaptions(*this, table().rows, lookup);
    ApplyCaptions(*this, kTail, lookup);
    for (QPushButton* button : {ButtonSave, ButtonExit, ButtonResetEcu}) WrapButtonText(button);
    // Kept for the vehicle configuration tree, which shows it with the unit's current
    // configuration.
    FCarConfigCaption = Lang("LabelCarConfig", "Configurazione VETTURA");
    for (size_t i = 0; i < messages_.size(); ++i)
        messages_[i] = Lang(kMessageDefaults[i].key, kMessageDefaults[i].text);
    RefitWrappedLabels(*this);
}

// Every box of this window goes through the data module's Ui, with the window's title as the
// caption.
TMsgResult TFormConfig::Box(TMsgKind kind, const std::string& text, TMsgButtons buttons, TMsgResult defaultAnswer) {
    return data_.Ui().MessageBox(kind, windowTitle().toStdString(), text, buttons, defaultAnswer);
}

// --- pages --------------------------------------------------------------------

void TFormConfig::showEvent(QShowEvent* event) {
    // The page is filled here, not in the constructor. std::exchange clears the outline error, so
    // a second show does not repeat its box.
    QDialog::showEvent(event);
    ShowPageAt(PageControl->currentIndex());
    LinkTimer->start();
    if (!outlineError_.empty()) Box(TMsgKind::Error, std::exchange(outlineError_, {}));
}

// Finds the page's rules by the tab's object name, e.g. "TabRadar"; an index with no widget, such
// as -1, does nothing.
void TFormConfig::ShowPageAt(int index) {
    const QWidget* page = PageControl->widget(index);
    if (!page) return;
    ShowPage(ParamPage(page->objectName().toStdString()));
}

// Three passes over the page's bindings: values, then visibility and enabling; the followers come
// last, because they copy their controls' final state.
void TFormConfig::ShowPage(const TParamPage& page) {
    // Confirm ignores check rules while FLoading is set, so setting check boxes from the items
    // writes nothing back.
    FLoading = true;
    for (const TBound& b : bound_) {
        if (b.page != &page) continue;
        // Checks and lists take the value as an integer: a list shows item 2 for a stored value of
        // 2.0.
        const int value = int(ParamValue(*b.rule, data_));
        if (auto* check = qobject_cast<QCheckBox*>(b.widget)) check->setChecked(value != 0);
        else if (auto* list = qobject_cast<TKuvComboBox*>(b.widget)) list->setCurrentIndex(value);
    }
    FLoading = false;
    // Edits get the full double; a label bound to a rule, such as a counter, shows the value
    // truncated to an int.
    for (const TBound& b : bound_) {
        if (b.page != &page) continue;
        const double value = ParamValue(*b.rule, data_);
        if (auto* edit = qobject_cast<TKuvNumEdit*>(b.widget)) edit->SetDouble(value);
        else if (auto* counter = qobject_cast<QLabel*>(b.widget)) counter->setText(QString::number(int(value)));
    }
    for (const TBound& b : bound_) {
        if (b.page != &page) continue;
        b.widget->setVisible(ParamVisible(page, *b.rule, data_));
        b.widget->setEnabled(ParamEnabled(*b.rule, data_));
    }
    // Every follower is refreshed, not only this page's. isVisibleTo(parent) looks at the
    // control's own flag, so a control on a page not in view still counts as shown.
    for (const TFollower& f : followers_) {
        f.label->setVisible(f.control->isVisibleTo(f.control->parentWidget()));
        SetGrey(f.label, !f.control->isEnabled());
    }
    // The diagnostics page leaves the save button as it was.
    if (std::string_view(page.name) != "TabDiagnosis") ButtonSave->setEnabled(data_.IsModified());
    ShowLinkState();
}

void TFormConfig::Confirm(const TBound& bound) {
    // A check box is never written while a page is being filled; other kinds are caught by busy_
    // or by emitting no commit signal.
    if (bound.rule->kind == TParamKind::Check && FLoading) return;
    // One value on its way to the unit at a time; what was confirmed
    // meanwhile is put back when the page shows the unit's values again.
    if (busy_) return;
    // A check gives 1 or 0, a list its index (the third item gives 2), an edit its double.
    double value = 0;
    if (auto* check = qobject_cast<QCheckBox*>(bound.widget)) value = check->isChecked() ? 1 : 0;
    else if (auto* list = qobject_cast<TKuvComboBox*>(bound.widget)) value = list->currentIndex();
    else if (auto* edit = qobject_cast<TKuvNumEdit*>(bound.widget)) value = edit->GetDouble();
    // The window stays alive while the unit answers, or is silent through
    // every retry: keys move on, the page stays in view, nothing closes it.
    busy_ = true;
    PageControl->tabBar()->setEnabled(false);
    // The lambda captures by reference; the bound entry and value stay alive because Run returns
    // only when the write has finished.
    TLineJob::Run(data_.Ui(), [&] { bound.rule->write(data_, bound.rule->tag, value); });
    PageControl->tabBar()->setEnabled(true);
    busy_ = false;
    // What the items hold now, also after a refused write.
    ShowPage(*bound.page);
}

// --- the edits' help ------------------------------------------------------------

void TFormConfig::EditEnter(TKuvNumEdit* edit) {
    // The help label shows at once; the limits tooltip waits for HintTimer.
    hintEdit_ = edit;
    LabelHelp->show();
    HintTimer->start();
}

void TFormConfig::EditExit() {
    HintTimer->stop();
    hintEdit_ = nullptr;
    QToolTip::hideText();
    LabelHelp->hide();
}

void TFormConfig::ShowLimitsHint() {
    // The timer may fire after the focus has moved, so the hint is shown only if the edit still
    // has it; it sits just below the edit and lasts kHintShownMs.
    if (!hintEdit_ || !hintEdit_->hasFocus()) return;
    QToolTip::showText(hintEdit_->mapToGlobal(QPoint(0, hintEdit_->height())), hintEdit_->LimitsText(), hintEdit_,
                       hintEdit_->rect(), kHintShownMs);
}

// --- connection, save, reset, closing -------------------------------------------

void TFormConfig::ShowLinkState() {
    // Not while a job (the main window's watch) uses the protocol object:
    // the link check looks again shortly.
    if (TLineJob::Running()) return;
    // The label keeps its room while hidden (see BuildWindow), so toggling it moves nothing.
    LabelEcuOffline->setVisible(!data_.Proto->IsConnected());
}

void TFormConfig::ButtonSaveClick() {
    if (busy_) return;  // a value is still on its way to the unit
    if (!data_.Proto->IsConnected()) {
        // Nothing can be stored; say so instead of doing nothing.
        ShowLinkState();
        Box(TMsgKind::Warning, Message(MessNothingStored));
        return;
    }
    // No is the default answer, so Enter alone does not overwrite the unit's settings.
    if (Box(TMsgKind::Question, Message(MessModifySave), TMsgButtons::YesNo, TMsgResult::No) != TMsgResult::Yes)
        return;
    TBusy busy(*this);
    bool stored = false;
    TLineJob::Run(data_.Ui(), [&] { stored = data_.FinishConfiguration(); });
    // The window is enabled again before any box, so the box opens over a usable window with the
    // normal cursor.
    busy.End();
    if (stored) {
        // The save button follows IsModified rather than being switched off outright.
        data_.ClearModified();
        ButtonSave->setEnabled(data_.IsModified());
    } else {
        Box(TMsgKind::Error, Message(MessErrorModify));
    }
    ShowLinkState();
}

// The snapshot is taken and the items are loaded from text before any transfer; offline, the reset
// stays in the data module and no error is shown.
void TFormConfig::ButtonResetEcuClick() {
    if (busy_) return;
    if (Box(TMsgKind::Question, Message(MessResetConfig), TMsgButtons::YesNo, TMsgResult::No) != TMsgResult::Yes)
        return;
    TBusy busy(*this);
    data_.TakeSnapshot(kEventDefaults);
    data_.TransferItems(FromText, kGroupsAll, nullptr, nullptr);
    if (data_.Proto->IsConnected()) {
        ProgressBar->setValue(0);
        ProgressBar->show();
        ProgressBar->raise();
        bool written = false;
        // The bar is reset to zero and raised above the pages so it is visible during the write to
        // the unit.
        TLineJob::Run(data_.Ui(), [&] { written = data_.TransferItems(ToEcu, kGroupsAll, bar_.get(), nullptr); });
        ProgressBar->hide();
        // On a failed write the window is enabled before the error box; the pages are not shown
        // again.
        if (!written) {
            busy.End();
            ShowLinkState();
            Box(TMsgKind::Error, Message(MessErrorDownloadConfig));
            return;
        }
    }
    busy.End();
    // After a reset, the tree's current configuration label and the page in view both show the new
    // values.
    ShowCurrentConfig();
    // The page in view shows the factory values too.
    ShowPageAt(PageControl->currentIndex());
    ButtonSave->setEnabled(data_.IsModified());
}

// The bar is shown only when asked for, but it is hidden afterwards in every case, and TBusy ends
// when the function returns.
void TFormConfig::BusyWork(bool showBar, const std::function<void(TProgressBar*)>& work) {
    TBusy busy(*this);
    if (showBar) {
        ProgressBar->setValue(0);
        ProgressBar->show();
        ProgressBar->raise();
    }
    TLineJob::Run(data_.Ui(), [&] { work(showBar ? bar_.get() : nullptr); });
    ProgressBar->hide();
}

void TFormConfig::reject() {
    if (busy_) return;  // nothing closes the window while it works with the unit
    QDialog::reject();
}

// Covers the title bar's close button too; ignoring the event keeps the window open until the work
// ends.
void TFormConfig::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The bar runs along the bottom of the pages: with pages 620 wide and a bottom edge at y = 600,
// unscaled, it sits at x 16, y 566, 588 wide and 18 high.
void TFormConfig::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The reset's progress lies along the foot of the pages.
    const QRect pages = PageControl->geometry();
    const int margin = scale_.Scaled(16), height = scale_.Scaled(18);
    ProgressBar->setGeometry(pages.left() + margin, pages.bottom() - margin - height, pages.width() - 2 * margin,
                             height);
}

}  // namespace kuv
