/*
 * The update wizard's window: a stacked widget holding a welcome page and pages 1 to 8 built from
 * kPages, with the translated texts applied and Back, Next and Cancel buttons below. Next on page
 * 1 runs the updater's search on page 2, then shows page 5 with the files found, or end page 3 or
 * 4; Next on page 5 runs the installation on page 6, which ends on page 7 or 8. Both steps run
 * inside the button click, and TPageObserver puts their progress on the widgets, holding
 * fast-changing values back until a refresh interval has passed. While a step runs, closing the
 * window becomes a cancel request, and the window closes once the step ends; every accepted close
 * saves the log to the program folder.
 */
#include "KuvUpdate/Main/MainForm.h"

#include "KuvUpdate/Engine/TaskbarProgress.h"
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "common/FileUtil.h"
#include "common/qt/FormBuilder.h"
#include "common/qt/QtTranslation.h"
#include "common/qt/SvgPicture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <optional>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped here; the constructor calls
// it so the ":/update/" pictures can be loaded.
static void InitKuvUpdateResources() { Q_INIT_RESOURCE(KuvUpdate); }

namespace kuv::update {

namespace {

// The banner picture is drawn at the client width by this height and stretched over each page's
// banner label.
constexpr int kBannerHeight = 70;
// One width and one header text per column of the two file lists, in the order FillList fills
// them: name, date, size, destination, source.
constexpr int kColumnWidths[] = {200, 150, 100, 200, 200};
constexpr int kColumnTexts[] = {txColumnName, txColumnDate, txColumnSize, txColumnDestination, txColumnSource};
// Refused catalogue lines shown below a page's text (all are in the log),
// each path cut in its middle to this many characters.
constexpr size_t kRefusedLinesShown = 3;
// A longer path keeps its first 23 and last 24 characters around an ellipsis: a 60-character path
// is shown as 23 + 1 + 24 = 48 characters.
constexpr int kRefusedPathChars = 48;

// None marks an unused slot of a page's body; Label gets a fixed text in ApplyTexts; Status is a
// label left empty for the steps to fill.
enum class TItem { None, Label, Status, Bar, List };

struct TBodyItem {
    TItem kind = TItem::None;
    const char* name = nullptr;
    // -1 where no text is applied (status lines, bars, lists).
    int text = -1;  // for labels
};

// Pages 1 to 8: the banner's title and subtitle, then the page's items from
// the top. Status lines and bars are filled by the steps.
struct TPageLayout {
    const char* title;
    int titleText;
    const char* subtitle;
    int subtitleText;
    // Six slots are enough for page 6, the fullest page; the slots a page does not list stay None
    // and are skipped when building and applying texts.
    TBodyItem body[6];
};

// Entry i describes page i + 1; the object names given here are what BuildWindow and ApplyTexts
// look the widgets up by.
constexpr TPageLayout kPages[] = {
    {"LabelTitolo1", txLabelTitolo1, "LabelSottoTitolo1", txLabelSottoTitolo1,
     {{TItem::Label, "Label1_0", txLabel1_0}, {TItem::Label, "Label1_1", txLabel1_1}}},
    {"LabelTitolo2", txLabelTitolo2, "LabelSottoTitolo2", txLabelSottoTitolo2,
     {{TItem::Label, "Label2_0", txLabel2_0}, {TItem::Status, "Label2_1"}, {TItem::Status, "Label2_2"}}},
    {"LabelTitolo3", txLabelTitolo3, "LabelSottoTitolo3", txLabelSottoTitolo3,
     {{TItem::Label, "Label3_0", txLabel3_0}}},
    {"LabelTitolo4", txLabelTitolo4, "LabelSottoTitolo4", txLabelSottoTitolo4,
     {{TItem::Label, "Label4_0", txLabel4_0}}},
    {"LabelTitolo5", txLabelTitolo5, "LabelSottoTitolo5", txLabelSottoTitolo5,
     {{TItem::Label, "Label5_0", txLabel5_0}, {TItem::List, "ListView5"}}},
    {"LabelTitolo6", txLabelTitolo6, "LabelSottoTitolo6", txLabelSottoTitolo6,
     {{TItem::Label, "Label6_0", txInstalling},
      {TItem::Label, "Label6_1", txCurrentFile},
      {TItem::Bar, "ProgressBar6_0"},
      {TItem::Label, "Label6_2", txLabel6_2},
      {TItem::Bar, "ProgressBar6_1"},
      {TItem::Status, "Label6_3"}}},
    {"LabelTitolo7", txLabelTitolo7, "LabelSottoTitolo7", txLabelSottoTitolo7,
     {{TItem::Label, "Label7_0", txLabel7_0}}},
    {"LabelTitolo8", txLabelTitolo8, "LabelSottoTitolo8", txLabelSottoTitolo8,
     {{TItem::Label, "Label8_0", txLabel8_0}, {TItem::List, "ListView8"}}},
};

// The object name lets findChild find the label later; word wrap lets the long texts break over
// several lines.
QLabel* NewLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// What the steps show, on pages 2 and 6. Progress (bars, amounts, the
// current catalogue line or kB received) reaches the screen at most every
// kRefreshInterval: a person sees no more, and painting after every chunk
// of a fast link costs more than receiving it. Every other change, and the
// end of a step, brings the latest progress along.
class TMainForm::TPageObserver final : public TUpdateObserver {
public:
    // Example: chunks arriving every 5 ms put new values on screen only about every 100 ms, about
    // once per 20 chunks.
    static constexpr std::chrono::milliseconds kRefreshInterval{100};

    explicit TPageObserver(TMainForm& form) : form_(form) {}

    // The search path and the amounts change with every line or chunk, so they are only stored and
    // painted by Flush; the other labels change seldom and are shown at once.
    void SetLabel(TLabel label, const std::string& text) override {
        const QString value = QString::fromStdString(text);
        switch (label) {
            case TLabel::SearchPath: pendingPath_ = value; return;
            case TLabel::Amounts: pendingAmounts_ = value; return;
            case TLabel::SearchStep: Show(form_.Label2_1, value); return;
            case TLabel::Phase: Show(form_.Label6_0, value); return;
            case TLabel::CurrentFile: Show(form_.Label6_1, value); return;
        }
    }
    // Slot 0 feeds ProgressBar6_0, the current file's bar; every other bar goes to slot 1,
    // ProgressBar6_1.
    void SetBar(TBar bar, int percent) override { pendingBar_[bar == TBar::CurrentFile ? 0 : 1] = percent; }
    void SetOverallProgress(uint64_t done, uint64_t total) override {
        // taskbar_ exists only while Install runs; at any other time the call does nothing.
        if (form_.taskbar_) form_.taskbar_->SetValue(done, total);
    }
    void ShowDownloadDetails(bool visible) override {
        // Pending values are painted first, so nothing stale remains on widgets that are about to
        // be shown again.
        Flush();
        for (QWidget* w : std::initializer_list<QWidget*>{form_.Label6_1, form_.Label6_2, form_.Label6_3,
                                                          form_.ProgressBar6_0, form_.ProgressBar6_1})
            w->setVisible(visible);
    }
    void Repaint() override {
        // Called often by the steps: it does nothing when no label changed and less than
        // kRefreshInterval has passed, e.g. 30 ms after the last flush.
        if (!changed_ && Clock::now() - shown_ < kRefreshInterval) return;
        Flush();
        form_.PageControl->currentWidget()->repaint();
        changed_ = false;
    }
    void ProcessEvents() override {
        // Events are always processed, so the Cancel button and closing the window still work
        // during a step; the widgets are only refreshed once the interval has passed.
        if (Clock::now() - shown_ >= kRefreshInterval) Flush();
        QApplication::processEvents();
    }
    void CatalogueUnavailable(const std::string& message) override {
        // Flushed before the modal box, so the page behind it shows the latest progress.
        Flush();
        form_.ui_.MessageBox(TMsgKind::Warning, kWizardCaption, message);
    }

    // The latest progress onto the widgets.
    void Flush() {
        // The interval starts again here even when nothing was pending.
        shown_ = Clock::now();
        if (pendingPath_) {
            // Cut in the middle to the label's width; Label2_2 has word wrap off, so the path
            // stays on one line.
            form_.Label2_2->setText(
                form_.Label2_2->fontMetrics().elidedText(*pendingPath_, Qt::ElideMiddle, form_.Label2_2->width()));
            pendingPath_.reset();
        }
        if (pendingAmounts_) form_.Label6_3->setText(*pendingAmounts_);
        pendingAmounts_.reset();
        QProgressBar* bars[] = {form_.ProgressBar6_0, form_.ProgressBar6_1};
        for (int i = 0; i < 2; ++i) {
            if (pendingBar_[i]) bars[i]->setValue(*pendingBar_[i]);
            pendingBar_[i].reset();
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    // Label text is set at once; pending progress is flushed before it, and changed_ makes the
    // next Repaint paint regardless of the interval.
    void Show(QLabel* label, const QString& text) {
        // The same step once per catalogue line is no change to paint.
        if (label->text() == text) return;
        Flush();
        label->setText(text);
        changed_ = true;
    }

    TMainForm& form_;
    // Starts at the clock's epoch, so the first Repaint or ProcessEvents always flushes.
    Clock::time_point shown_{};
    bool changed_ = false;
    std::optional<QString> pendingPath_, pendingAmounts_;
    // Empty while no new value waits; Flush sets the bar and empties the slot.
    std::optional<int> pendingBar_[2];
};

// updater_ is given *observer_, so the observer must already exist when updater_ is constructed.
TMainForm::TMainForm(const TWizardSetup& setup, TUiServices& ui, QWidget* parent)
    : QWidget(parent),
      ui_(ui),
      block_(setup.languageBlock),
      observer_(std::make_unique<TPageObserver>(*this)),
      updater_(setup.folders, setup.settings, setup.languageBlock, *observer_) {
    InitKuvUpdateResources();
    // Qt's own texts (the buttons of the boxes) in the wizard's language.
    if (QtLanguage() != LanguageCode(block_)) SetQtLanguage(setup.folders.program, LanguageCode(block_));
    setObjectName("MainForm");
    setWindowTitle(kWizardCaption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // ApplyTexts looks the widgets up by name, so they must be built first.
    BuildWindow();
    ApplyTexts();

    QSize size(kClientWidth, kClientHeight);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // On a small screen both the window size and the font are scaled by the same factor, so the
    // texts still fit their places.
    if (IsSmallScreen()) {
        size = size * kSmallScreenScale;
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * kSmallScreenScale);
        setFont(f);
    }
    setFixedSize(size);
    // Centred on the primary screen's available area; left where the system puts it when there is
    // no screen.
    if (screen) move(screen->availableGeometry().center() - rect().center());
    // The wizard always starts on the welcome page.
    ShowPage(0);
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildWindow() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName("PageControl");
    root->addWidget(PageControl, 1);

    // Page 0: a picture on the left, the welcome on white.
    auto* welcome = new QWidget(PageControl);
    welcome->setObjectName("Tab0");
    auto* row = new QHBoxLayout(welcome);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* picture = new QLabel(welcome);
    picture->setObjectName("ImageWelcome");
    picture->setPixmap(SvgPixmap(":/update/welcome.svg", QSize(164, 314)));
    picture->setAlignment(Qt::AlignTop);
    picture->setStyleSheet("background: #4a4a4a;");
    auto* panel = new QWidget(welcome);
    panel->setObjectName("PanelWelcome");
    panel->setAttribute(Qt::WA_StyledBackground);
    // The selector names the panel itself, so the white background does not spread to its labels;
    // WA_StyledBackground makes a plain QWidget paint its style sheet background.
    panel->setStyleSheet("#PanelWelcome { background: white; }");
    auto* texts = new QVBoxLayout(panel);
    texts->setContentsMargins(24, 24, 24, 24);
    texts->setSpacing(18);
    QLabel* top = NewLabel("LabelTop0", panel);
    QFont big = top->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    top->setFont(big);
    texts->addWidget(top);
    texts->addWidget(NewLabel("LabelMiddle0", panel));
    texts->addStretch(1);
    texts->addWidget(NewLabel("LabelBottom0", panel));
    row->addWidget(picture);
    row->addWidget(panel, 1);
    PageControl->addWidget(welcome);

    // Pages 1 to 8: banner, line, the page's items.
    const QPixmap banner = SvgPixmap(":/update/banner.svg", QSize(kClientWidth, kBannerHeight));
    const QIcon fileIcon(SvgPixmap(":/update/file.svg", QSize(16, 16)));
    // The welcome page was added first, so the stack index of each page built here is i + 1, the
    // page number used by Page() and ShowPage().
    for (int i = 0; i < kPageCount - 1; ++i) {
        const TPageLayout& layout = kPages[i];
        auto* page = new QWidget(PageControl);
        page->setObjectName(QString("Tab%1").arg(i + 1));
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* bannerImage = new QLabel(page);
        bannerImage->setObjectName(QString("ImageBanner%1").arg(i + 1));
        bannerImage->setFixedHeight(kBannerHeight);
        bannerImage->setPixmap(banner);
        bannerImage->setScaledContents(true);
        // The layout sits on the banner label itself, so the title and subtitle are drawn over the
        // picture.
        auto* heads = new QVBoxLayout(bannerImage);
        heads->setContentsMargins(24, 10, 80, 8);
        QLabel* title = NewLabel(layout.title, bannerImage);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        QLabel* subtitle = NewLabel(layout.subtitle, bannerImage);
        subtitle->setIndent(16);
        heads->addWidget(title);
        heads->addWidget(subtitle);
        column->addWidget(bannerImage);
        auto* line = new QFrame(page);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        column->addWidget(line);

        auto* body = new QVBoxLayout;
        body->setContentsMargins(48, 14, 32, 10);
        body->setSpacing(10);
        for (const TBodyItem& item : layout.body) {
            switch (item.kind) {
                case TItem::None: break;
                case TItem::Label:
                // Status lines are built like labels; only their text differs, which the steps set
                // instead of ApplyTexts.
                case TItem::Status: body->addWidget(NewLabel(item.name, page)); break;
                case TItem::Bar: {
                    auto* bar = new QProgressBar(page);
                    bar->setObjectName(item.name);
                    bar->setRange(0, 100);
                    bar->setValue(0);
                    body->addWidget(bar);
                    break;
                }
                case TItem::List: {
                    auto* list = new QTreeWidget(page);
                    list->setObjectName(item.name);
                    list->setColumnCount(5);
                    list->setRootIsDecorated(false);
                    list->setSelectionBehavior(QAbstractItemView::SelectRows);
                    list->setSortingEnabled(true);
                    list->sortByColumn(0, Qt::AscendingOrder);
                    list->setIconSize(QSize(16, 16));
                    // Kept as a dynamic property of the list and read back by FillList for each
                    // row.
                    list->setProperty("fileIcon", fileIcon);
                    for (int c = 0; c < 5; ++c) list->setColumnWidth(c, kColumnWidths[c]);
                    // Stretch factor 1 lets a list take the height left over on its page.
                    body->addWidget(list, 1);
                    break;
                }
            }
        }
        body->addStretch(0);
        column->addLayout(body, 1);
        PageControl->addWidget(page);
    }

    auto* bottomLine = new QFrame(this);
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setFrameShadow(QFrame::Sunken);
    root->addWidget(bottomLine);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 10, 12, 10);
    buttons->addStretch(1);
    ButtonIndietro = new QPushButton(this);
    ButtonIndietro->setObjectName("ButtonIndietro");
    ButtonAvanti = new QPushButton(this);
    ButtonAvanti->setObjectName("ButtonAvanti");
    ButtonAvanti->setDefault(true);
    ButtonAnnulla = new QPushButton(this);
    ButtonAnnulla->setObjectName("ButtonAnnulla");
    buttons->addWidget(ButtonIndietro);
    buttons->addWidget(ButtonAvanti);
    buttons->addSpacing(12);
    buttons->addWidget(ButtonAnnulla);
    root->addLayout(buttons);
    // Page 0 has no page before it.
    ButtonIndietro->setEnabled(false);

    // These lookups use the names in kPages; a name changed there without changing it here gives a
    // null pointer.
    Label2_1 = findChild<QLabel*>("Label2_1");
    Label2_2 = findChild<QLabel*>("Label2_2");
    // Turned off after NewLabel enabled it, for the elided single-line path.
    Label2_2->setWordWrap(false);
    Label6_0 = findChild<QLabel*>("Label6_0");
    Label6_1 = findChild<QLabel*>("Label6_1");
    Label6_2 = findChild<QLabel*>("Label6_2");
    Label6_3 = findChild<QLabel*>("Label6_3");
    ProgressBar6_0 = findChild<QProgressBar*>("ProgressBar6_0");
    ProgressBar6_1 = findChild<QProgressBar*>("ProgressBar6_1");
    ListView5 = findChild<QTreeWidget*>("ListView5");
    ListView8 = findChild<QTreeWidget*>("ListView8");

    connect(ButtonAvanti, &QPushButton::clicked, this, [this] { ButtonAvantiClick(); });
    connect(ButtonIndietro, &QPushButton::clicked, this, [this] { ButtonIndietroClick(); });
    connect(ButtonAnnulla, &QPushButton::clicked, this, [this] { ButtonAnnullaClick(); });
}

QString TMainForm::Text(int n) const { return QString::fromStdString(UpdateText(block_, n)); }

// Only items of kind Label get a fixed text; status lines are left for the steps.
void TMainForm::ApplyTexts() {
    findChild<QLabel*>("LabelTop0")->setText(Text(txLabelTop0));
    findChild<QLabel*>("LabelMiddle0")->setText(Text(txLabelMiddle0));
    findChild<QLabel*>("LabelBottom0")->setText(Text(txLabelBottom0));
    for (const TPageLayout& layout : kPages) {
        findChild<QLabel*>(layout.title)->setText(Text(layout.titleText));
        findChild<QLabel*>(layout.subtitle)->setText(Text(layout.subtitleText));
        for (const TBodyItem& item : layout.body)
            if (item.kind == TItem::Label) findChild<QLabel*>(item.name)->setText(Text(item.text));
    }
    QStringList columns;
    for (int n : kColumnTexts) columns << Text(n);
    ListView5->setHeaderLabels(columns);
    ListView8->setHeaderLabels(columns);
    ButtonIndietro->setText(Text(txButtonBack));
    ButtonAvanti->setText(Text(txButtonNext));
    ButtonAnnulla->setText(Text(txButtonCancel));
}

int TMainForm::Page() const { return PageControl->currentIndex(); }

void TMainForm::ShowPage(int page) { PageControl->setCurrentIndex(page); }

// The end pages 3, 4, 7 and 8: Next becomes the End button, which closes the window in
// ButtonAvantiClick, and Back and Cancel are disabled.
void TMainForm::ShowEndPage(int page) {
    ShowPage(page);
    ButtonAvanti->setText(Text(txButtonEnd));
    ButtonAvanti->setEnabled(true);
    ButtonIndietro->setEnabled(false);
    ButtonAnnulla->setEnabled(false);
}

// Writes the page's text followed by at most kRefusedLinesShown refused lines; e.g. with 5 refused
// lines, 3 are listed and then "… (+2)".
void TMainForm::ShowRefusedLines(const char* label, int text) {
    QString shown = Text(text);
    const std::vector<TRefusedLine>& refused = updater_.RefusedLines();
    if (!refused.empty()) shown += "\n\n" + Text(txRefusedLines);
    for (size_t i = 0; i < refused.size() && i < kRefusedLinesShown; ++i) {
        // Catalogue paths are "\" separated; they are shown with "/".
        QString path = QString::fromStdString(refused[i].path).replace('\\', '/');
        // Example: a 60-character path keeps characters 0–22, an ellipsis, and its last 24
        // characters.
        if (path.size() > kRefusedPathChars)
            path = path.left(kRefusedPathChars / 2 - 1) + QChar(0x2026) + path.right(kRefusedPathChars / 2);
        shown += "\n" + path + ": " + QString::fromStdString(refused[i].reason);
    }
    if (refused.size() > kRefusedLinesShown)
        shown += "\n" + QString(QChar(0x2026)) + " (+" + QString::number(refused.size() - kRefusedLinesShown) + ")";
    findChild<QLabel*>(label)->setText(shown);
}

// The name column is the last component of the destination; date, size and source come from the
// entry as they are.
void TMainForm::FillList(QTreeWidget* list, const std::vector<TUpdateEntry>& entries) {
    list->clear();
    const QIcon icon = list->property("fileIcon").value<QIcon>();
    const QLocale locale = QLocale::system();
    for (const TUpdateEntry& e : entries) {
        const QString destination = QString::fromStdString(e.place.destination);
        // The entry's time is taken as seconds since the epoch and shown in the system locale's
        // short format; the size is a plain number.
        auto* item = new QTreeWidgetItem(QStringList{
            QString::fromStdString(PathToUtf8(PathFromUtf8(e.place.destination).filename())),
            locale.toString(QDateTime::fromSecsSinceEpoch(e.time), QLocale::ShortFormat), QString::number(e.size),
            destination, QString::fromStdString(e.serverPath)});
        item->setIcon(0, icon);
        list->addTopLevelItem(item);
    }
}

// Pages 2 and 6 fall to the default: a step is running there and Next is disabled anyway.
void TMainForm::ButtonAvantiClick() {
    switch (Page()) {
        case 0:
            ShowPage(1);
            ButtonIndietro->setEnabled(true);
            break;
        // The search runs inside this click and returns only when it has ended, on page 3, 4 or 5.
        case 1:
            ShowPage(2);
            ActionRicercaFilesExecute();
            break;
        case 5:
            ShowPage(6);
            ActionVisualizzaFilesExecute();
            break;
        // End pages: Next shows End here, and closing goes through closeEvent.
        case 3:
        case 4:
        case 7:
        case 8: close(); break;
        default: break;  // a step runs
    }
}

// Back from the list of files returns to page 1, where Next starts a new search.
void TMainForm::ButtonIndietroClick() {
    if (Page() == 1) {
        ShowPage(0);
        ButtonIndietro->setEnabled(false);
    } else if (Page() == 5) {
        ShowPage(1);
    }
}

// During the search the request is immediate; during the installation the user is asked first; on
// the end pages Cancel is disabled.
void TMainForm::ButtonAnnullaClick() {
    switch (Page()) {
        case 2: updater_.RequestCancel(); break;
        case 6: AskToCancelInstallation(); break;
        case 0:
        case 1:
        case 5: close(); break;
        default: break;
    }
}

// Cancellation is requested only when the box returns Cancel; Ok, the default button, leaves the
// installation running.
void TMainForm::AskToCancelInstallation() {
    if (ui_.MessageBox(TMsgKind::Question, kWizardCaption, Text(txCancelQuestion).toStdString(),
                       TMsgButtons::OkCancel, TMsgResult::Ok) == TMsgResult::Cancel)
        updater_.RequestCancel();
}

// Both pages 3 and 5 get the refused lines, since only the result decides which of them is shown.
void TMainForm::ActionRicercaFilesExecute() {
    ButtonAvanti->setEnabled(false);
    ButtonIndietro->setEnabled(false);
    ListView5->clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // From here closeEvent turns closing into a cancel request instead of closing.
    stepRunning_ = true;
    const TSearchResult result = updater_.Search();
    // The last progress held back by the observer reaches the widgets before the page changes.
    observer_->Flush();
    ShowRefusedLines("Label3_0", txLabel3_0);
    ShowRefusedLines("Label5_0", txLabel5_0);
    if (result == TSearchResult::Found) {
        FillList(ListView5, updater_.ToInstall().Entries());
        ShowPage(5);
        ButtonAvanti->setEnabled(true);
        ButtonIndietro->setEnabled(true);
        ButtonAnnulla->setEnabled(true);
    } else {
        // Failed ends on page 4; NothingNew ends on page 3.
        ShowEndPage(result == TSearchResult::Failed ? 4 : 3);
    }
    QApplication::restoreOverrideCursor();
    StepEnded();
}

void TMainForm::ActionVisualizzaFilesExecute() {
    ButtonAvanti->setEnabled(false);
    ButtonIndietro->setEnabled(false);
    ListView8->clear();
    // The taskbar progress is tied to this window's handle and lives only for the length of
    // Install.
    taskbar_ = std::make_unique<TTaskbarProgress>(uintptr_t(winId()));
    stepRunning_ = true;
    const bool installed = updater_.Install();
    observer_->Flush();
    // Install empties the updater's list, so page 5's list is cleared to match it.
    ListView5->clear();
    taskbar_.reset();
    if (!installed) {
        FillList(ListView8, updater_.Failed());
        // The file that failed in bold (the list is sorted: found by its source).
        if (const auto cause = updater_.FailedCause())
            for (int i = 0; i < ListView8->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = ListView8->topLevelItem(i);
                // The list sorts itself, so row order differs from Failed(); the failed row is
                // found by its source column instead.
                if (item->text(4).toStdString() != updater_.Failed()[*cause].serverPath) continue;
                QFont bold = item->font(0);
                bold.setBold(true);
                for (int column = 0; column < ListView8->columnCount(); ++column) item->setFont(column, bold);
            }
        if (auto* label = findChild<QLabel*>("Label8_0"))
            label->setText(Text(txLabel8_0) + "\n\n" + Text(txNothingInstalled));
    }
    ShowEndPage(installed ? 7 : 8);
    // The installation page as it was, for a later use.
    Label6_0->setText(Text(txInstalling));
    Label6_1->setText(Text(txCurrentFile));
    observer_->ShowDownloadDetails(true);
    ProgressBar6_0->setValue(0);
    ProgressBar6_1->setValue(0);
    StepEnded();
}

// A close asked for during the step takes effect now.
void TMainForm::StepEnded() {
    stepRunning_ = false;
    if (closeAfterStep_) close();
}

// While a step runs the window never closes here; on page 2 the search is cancelled, on page 6 the
// user is asked first.
void TMainForm::closeEvent(QCloseEvent* event) {
    if (stepRunning_) {
        // The log must stay until the step ends: closing asks the step to
        // stop, as Cancel does, and the window closes when it has.
        if (Page() == 2) {
            updater_.RequestCancel();
            closeAfterStep_ = true;
        } else if (Page() == 6) {
            AskToCancelInstallation();
            // The window closes after the step only when the user actually confirmed the cancel.
            closeAfterStep_ = updater_.CancelRequested();
        }
        event->ignore();
        return;
    }
    // Saved on each accepted close, to the program folder under kLogFileName.
    updater_.Log().SaveToFile(updater_.Folders().program + kLogFileName);
    event->accept();
}

}  // namespace kuv::update
