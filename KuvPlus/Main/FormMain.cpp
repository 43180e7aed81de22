#include "KuvPlus/Main/FormMain.h"

#include "KuvPlus/Config/FormConfig.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/IoData/SupportFile.h"
#include "KuvPlus/Main/FormHistory.h"
#include "common/FileUtil.h"
#include "common/platform/Process.h"
#include "common/qt/LineJob.h"
#include "common/qt/QtTranslation.h"
#include "common/qt/SvgPicture.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

static void InitKuvPlusResources() { Q_INIT_RESOURCE(KuvPlus); }

namespace kuv {

namespace {

constexpr const char* kSection = "MainStrings";
constexpr const char* kRed = "#ED1C24";    // disconnected
constexpr const char* kGreen = "#22B14C";  // connected
constexpr double kStatusPoints = 11;        // font of the status texts, at most

struct TMessageDefault {
    const char* key;
    const char* text;
};
// Built-in texts of the window's messages, in TFormMain::TMessage order.
constexpr TMessageDefault kMessageDefaults[TFormMain::kMessageCount] = {
    {"MessErrorFindEcu",
     "Impossibile individuare una centrale compatibile. \nVerificare la connessione e riprovare."},
    {"MessErrorBootEcu",
     "Impossibile connettersi con la centrale corrente. \nRiprogrammarla con l'ultimo firmware e riprovare."},
    {"MessErrorConnect", "Impossibile connettersi con la centrale corrente."},
    {"MessErrorSoftware",
     "Impossibile connettersi con la centrale corrente. \nRichiedere una versione software più aggiornata."},
    {"MessErrorWarning", "L'interfaccia non è pienamente compatibile. \nRichiederne una versione più aggiornata."},
    {"MessInitEcu", "Inizializzazione della centrale in corso..."},
    {"MessLoadData", "Caricamento dati di configurazione in corso..."},
    {"MessEcuDisconnected", "La centrale corrente si è disconnessa."},
    {"MessConfiguration", "Configurazione"},
    {"MessLoadConfig", "Caricamento configurazione da file in corso..."},
    {"MessErrorLoadConfig", "Errore nel caricamento del file di configurazione. \nVerificare e riprovare"},
    {"MessDownloadConfig", "Scaricamento configurazione in centrale in corso..."},
    {"MessErrorDownloadConfig", "Errore nello scarico della configurazione in centrale. \nVerificare e riprovare"},
    {"MessSaveConfig", "Salvataggio configurazione su file in corso..."},
    {"MessErrorSaveConfig", "Errore nel salvataggio del file di configurazione. \nVerificare e riprovare"},
    {"MessErrorFirmware", "Impossibile effettuare la programmazione."},
    {"MessProgramming", "Programmazione in corso. Attendere..."},
    {"MessProgEnded", "Programmazione conclusa correttamente"},
    {"MessErrorProg", "Errore nella programmazione della centrale"},
    {"MessUpdate", "Aggiornare via internet i files ed i programmi all'ultima versione?"},
    {"MessProgRetry",
     "La centrale potrebbe essere rimasta in attesa nel suo boot loader. \nVerificare il cavo e premere di nuovo "
     "RIPROGRAMMAZIONE CENTRALE: dopo la programmazione verrà proposta la configurazione salvata nello storico "
     "della centrale."},
    {"MessProgUnread",
     "La configurazione della centrale non è stata letta: dopo la programmazione potrà essere riscritta solo "
     "dallo storico. \nProgrammare comunque la centrale?"},
    {"MessProgHistory",
     "La configurazione della centrale non è stata letta prima della programmazione. \nNello storico c'è la sua "
     "configurazione \"%2\" del %1. \nRiscriverla in centrale?"},
    {"MessProgNoConfig",
     "La centrale è stata riprogrammata, ma nessuna configurazione è stata riscritta: contiene quella lasciata "
     "dal nuovo firmware. \nConnettersi (CTRL+C) per vederla."},
};

// The window, control by control (see common/qt/FormBuilder.h). Sizes are
// design pixels at full size; captions are looked up in section
// "MainStrings" under the control's name.
using enum TControlKind;
using enum TPlace;

constexpr TControlLook kFormLayout{.margins = {0, 0, 0, 0}, .spacing = 0};
constexpr TControlLook kTopPanel{.style = "#PanelTop { background: #7F7F7F; }"};
constexpr TControlLook kTopLayout{.margins = {12, 8, 16, 8}};
constexpr TControlLook kLogo{.picture = {252, 72}};
constexpr TControlLook kHelp{.bold = true,
                             .align = Qt::AlignRight | Qt::AlignVCenter,
                             .flags = lfWordWrap,
                             .style = "color: white;"};
constexpr TControlLook kStatusLayout{.margins = {12, 10, 12, 6}, .spacing = 6};
constexpr TControlLook kFirmwarePanel{.points = kStatusPoints, .bold = true, .flags = lfSunken};
// The line takes the room left beside the firmware panel, whatever its
// text; a long text gets a smaller font (see FitStatusTexts).
constexpr TControlLook kConfigLine{.points = kStatusPoints, .bold = true, .flags = lfSunken | lfFreeWidth};
constexpr TControlLook kConnectionPicture{.flags = lfNoFocus | lfAutoRaise, .picture = {40, 40}};
constexpr TControlLook kCentreLayout{.margins = {24, 8, 24, 8}, .spacing = 10};
constexpr TControlLook kLargeButton{.points = 13, .bold = true, .flags = lfTabFocus};
constexpr TControlLook kBottomLayout{.margins = {12, 6, 12, 10}};
// The active language's button shows pressed.
constexpr TControlLook kLanguageButton{
    .flags = lfCheckable,
    .style = "QToolButton { border: 2px solid transparent; border-radius: 3px; padding: 2px; }"
             "QToolButton:checked { border-color: #1E64C8; background: #CFE0F7; }",
    .picture = {36, 24}};
constexpr TControlLook kProgressPanel{
    .flags = lfHidden, .style = "#PanelProgress { background: #F0F0F0; border: 2px solid #7F7F7F; }"};
constexpr TControlLook kProgressLayout{.margins = {24, 24, 24, 24}};
constexpr TControlLook kProgressText{.points = 12, .bold = true, .align = Qt::AlignCenter, .flags = lfWordWrap};
constexpr TControlLook kProgressBar{.flags = lfNoText};

constexpr TControlRow kControls[] = {
    {nullptr, VBox, "LayoutForm", Layout, 0, 0, 0, 0, nullptr, &kFormLayout},
    {"LayoutForm", Panel, "PanelTop", Fixed, 0, 0, 0, 96, nullptr, &kTopPanel},
    {"PanelTop", HBox, "LayoutTop", Layout, 0, 0, 0, 0, nullptr, &kTopLayout},
    {"LayoutTop", Label, "ImageLogo", Layout, 0, 0, 0, 0, nullptr, &kLogo, 0, ":/images/logo.svg"},
    {"LayoutTop", Label, "LabelHelp", Layout, 0, 0, 0, 0, "Premere CTRL+C per connettersi", &kHelp, 1},

    {"LayoutForm", HBox, "LayoutStatus", Layout, 0, 0, 0, 0, nullptr, &kStatusLayout},
    {"LayoutStatus", Label, "PanelFirmware", Fixed, 0, 0, 104, 40, nullptr, &kFirmwarePanel},
    {"LayoutStatus", Label, "PanelConfig", Fixed, 0, 0, 0, 40, nullptr, &kConfigLine, 1},
    {"LayoutStatus", ToolButton, "ImageNotConnected", Layout, 0, 0, 0, 0, nullptr, &kConnectionPicture, 0,
     ":/images/notconnected.svg", "Ctrl+C per connettersi", "NotConnectedHint"},
    {"LayoutStatus", ToolButton, "ImageConnected", Layout, 0, 0, 0, 0, nullptr, &kConnectionPicture, 0,
     ":/images/connected.svg", "Ctrl+D per disconnettersi", "ConnectedHint"},

    {"LayoutForm", Panel, "PanelCenter", Layout, 0, 0, 0, 0, nullptr, nullptr, 1},
    {"PanelCenter", VBox, "LayoutCentre", Layout, 0, 0, 0, 0, nullptr, &kCentreLayout},
    {"LayoutCentre", PushButton, "ButtonParam", Layout, 0, 0, 0, 68, "PROGRAMMAZIONE VETTURA\nPARAMETRI CENTRALE",
     &kLargeButton},
    {"LayoutCentre", PushButton, "ButtonLoadConfig", Layout, 0, 0, 0, 68, "CARICA CONFIGURAZIONE\nPERSONALIZZATA",
     &kLargeButton},
    {"LayoutCentre", PushButton, "ButtonSaveConfig", Layout, 0, 0, 0, 68, "SALVA CONFIGURAZIONE\nPERSONALIZZATA",
     &kLargeButton},
    {"LayoutCentre", PushButton, "ButtonFirmware", Layout, 0, 0, 0, 68, "RIPROGRAMMAZIONE CENTRALE", &kLargeButton},
    {"LayoutCentre", PushButton, "ButtonUpdate", Layout, 0, 0, 0, 68, "AGGIORNAMENTO DA INTERNET", &kLargeButton},

    {"LayoutForm", Panel, "PanelBottom", Layout},
    {"PanelBottom", HBox, "LayoutBottom", Layout, 0, 0, 0, 0, nullptr, &kBottomLayout},
    {"LayoutBottom", ToolButton, "ButtonItaliano", Layout, 0, 0, 0, 0, nullptr, &kLanguageButton, 0,
     ":/images/flag_it.svg", "Italiano", nullptr, 0},
    {"LayoutBottom", ToolButton, "ButtonInglese", Layout, 0, 0, 0, 0, nullptr, &kLanguageButton, 0,
     ":/images/flag_en.svg", "English", nullptr, 1},
    {"LayoutBottom", ToolButton, "ButtonFrancese", Layout, 0, 0, 0, 0, nullptr, &kLanguageButton, 0,
     ":/images/flag_fr.svg", "Français", nullptr, 2},
    {"LayoutBottom", ToolButton, "ButtonOlandese", Layout, 0, 0, 0, 0, nullptr, &kLanguageButton, 0,
     ":/images/flag_nl.svg", "Dutch", nullptr, 3},
    {"LayoutBottom", Stretch, "", Layout, 0, 0, 0, 0, nullptr, nullptr, 1},
    // The unit's history: a small button beside the exit button (texts in
    // section "HistoryStrings").
    {"LayoutBottom", ToolButton, "ButtonHistory", Layout, 0, 0, 0, 34, "Storico", nullptr, 0, nullptr,
     "Storico della centrale (Ctrl+H)", "HistoryHint"},
    // The support file: a small button beside it (section "SupportStrings").
    {"LayoutBottom", ToolButton, "ButtonSupport", Layout, 0, 0, 0, 34, "Assistenza", nullptr, 0, nullptr,
     "File per l'assistenza (Ctrl+Maiusc+S)", "SupportHint"},
    {"LayoutBottom", PushButton, "ButtonExit", Layout, 0, 0, 110, 34, "Uscita"},

    // Over the centre of the window during long work (see resizeEvent).
    {nullptr, Panel, "PanelProgress", Manual, 0, 0, 0, 0, nullptr, &kProgressPanel},
    {"PanelProgress", VBox, "LayoutProgress", Layout, 0, 0, 0, 0, nullptr, &kProgressLayout},
    {"LayoutProgress", Stretch, "", Layout, 0, 0, 0, 0, nullptr, nullptr, 1},
    {"LayoutProgress", Label, "LabelProgress", Layout, 0, 0, 0, 0, nullptr, &kProgressText},
    {"LayoutProgress", ProgressBar, "ProgressBar", Layout, 0, 0, 0, 0, nullptr, &kProgressBar},
    {"LayoutProgress", Stretch, "", Layout, 0, 0, 0, 0, nullptr, nullptr, 1},
};

// Said when the system refused this user a serial port: on Linux the serial
// devices belong to the group "dialout".
constexpr const char* kPortAccessText =
    "Per usare le porte seriali l'utente deve appartenere al gruppo \"dialout\": \n"
    "sudo usermod -a -G dialout $USER, poi chiudere la sessione e rientrare.";

// Keys of the main window's texts that live in the history's section.
bool IsHistoryKey(std::string_view key) { return key == "ButtonHistory" || key == "HistoryHint"; }
// ... and in the support file's.
bool IsSupportKey(std::string_view key) { return key == "ButtonSupport" || key == "SupportHint"; }

constexpr const char* kLanguageButtons[4] = {"ButtonItaliano", "ButtonInglese", "ButtonFrancese", "ButtonOlandese"};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Shrinks the font of a one-line label in half-point steps, down to two
// thirds of `font`, until its text fits the width the label has.
void FitLabelFont(QLabel* label, QFont font) {
    const double smallest = font.pointSizeF() * 2 / 3;
    label->setFont(font);
    while (label->sizeHint().width() > label->width() && font.pointSizeF() - 0.5 >= smallest) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        label->setFont(font);
    }
}

}  // namespace

// Protocol notifications: posted ones through the event loop, sent ones at
// once. A posted notice carries the connection it was posted in and is
// dropped when that connection has ended before the loop delivers it (a box
// shown after a refusal runs the loop, for instance).
class TFormMain::TNotify final : public TNotifyTarget {
public:
    explicit TNotify(TFormMain& form) : form_(form) {}
    void Post(uint32_t message, intptr_t wParam, intptr_t lParam) override {
        TFormMain* form = &form_;
        const unsigned connection = form->connectionNumber_;
        QMetaObject::invokeMethod(
            form, [form, connection, message, wParam, lParam] { Deliver(form, connection, message, wParam, lParam); },
            Qt::QueuedConnection);
    }
    // Sent from a job on the line: handled by the window's thread while the
    // job waits.
    intptr_t Send(uint32_t message, intptr_t wParam, intptr_t lParam) override {
        form_.data_.Ui().OnWindowThread([&] { form_.HandleProtoMessage(message, wParam, lParam); });
        return 0;
    }

private:
    // A posted notice asks the protocol object for its state: not while a
    // job uses the object, but as soon as it has ended.
    static void Deliver(TFormMain* form, unsigned connection, uint32_t message, intptr_t wParam, intptr_t lParam) {
        if (connection != form->connectionNumber_) return;
        if (TLineJob::Running()) {
            QTimer::singleShot(kDeliverLaterMs, form, [=] { Deliver(form, connection, message, wParam, lParam); });
            return;
        }
        form->HandleProtoMessage(message, wParam, lParam);
    }
    static constexpr int kDeliverLaterMs = 20;
    TFormMain& form_;
};

class TFormMain::TConnectListener final : public TEcuConnection::TListener {
public:
    explicit TConnectListener(TFormMain& form) : form_(form) {}
    // The connection runs as a job on the line: what it shows, the
    // window's thread shows.
    void InterfaceWarning() override {
        if (!form_.silent_) form_.Box(TMsgKind::Warning, form_.Message(MessErrorWarning));
    }
    void Initialising() override {
        form_.data_.Ui().OnWindowThread([this] { form_.ShowProgressPanel(form_.Message(MessInitEcu), false); });
    }
    void LoadingData() override {
        form_.data_.Ui().OnWindowThread([this] { form_.ShowProgressPanel(form_.Message(MessLoadData), true); });
    }
    TProgressBar* ProgressBar() override { return form_.ProgressSink(); }

private:
    TFormMain& form_;
};

TFormMain::TFormMain(TStreamDati& dataModule, QWidget* parent)
    : QWidget(parent), data_(dataModule), connection_(dataModule), notify_(std::make_unique<TNotify>(*this)) {
    InitKuvPlusResources();
    setObjectName("FormMain");
    setWindowTitle(kApplicationTitle);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    for (size_t i = 0; i < messages_.size(); ++i) messages_[i] = kMessageDefaults[i].text;

    // On a small screen the whole form is scaled: sizes, spacing and fonts
    // alike.
    const bool small = IsSmallScreen();
    scale_ = TFormScale(small ? kSmallScreenScale : 1.0);
    BuildWindow();
    bar_ = std::make_unique<TQtProgressBar>(ProgressBar);
    if (small)
        setFixedSize(kSmallClientWidth, kSmallClientHeight);
    else
        setFixedSize(kClientWidth, kClientHeight);

    const bool languageLibrary = FileExists(data_.ProgramFolder() + "Languages.dll");
    for (QToolButton* b : LanguageButtons) b->setEnabled(languageLibrary);
    silent_ = false;
    firstPort_ = 0;
    lastPort_ = 255;
    skipTexts_ = false;
    PanelProgress->raise();
    ShowDisconnectedView();
}

TFormMain::~TFormMain() {
    Timer->stop();
    if (data_.Proto) data_.Proto->SetNotifyWindow(nullptr);
}

void TFormMain::BuildWindow() {
    BuildForm(*this, scale_, kControls);
    KeepLastWordsTogether(*this);
    PanelFirmware = FormControl<QLabel>(*this, "PanelFirmware");
    PanelConfig = FormControl<QLabel>(*this, "PanelConfig");
    ImageNotConnected = FormControl<QToolButton>(*this, "ImageNotConnected");
    ImageConnected = FormControl<QToolButton>(*this, "ImageConnected");
    PanelCenter = FormControl<QWidget>(*this, "PanelCenter");
    ButtonParam = FormControl<QPushButton>(*this, "ButtonParam");
    ButtonLoadConfig = FormControl<QPushButton>(*this, "ButtonLoadConfig");
    ButtonSaveConfig = FormControl<QPushButton>(*this, "ButtonSaveConfig");
    PanelProgress = FormControl<QWidget>(*this, "PanelProgress");
    LabelProgress = FormControl<QLabel>(*this, "LabelProgress");
    ProgressBar = FormControl<QProgressBar>(*this, "ProgressBar");
    PanelBottom = FormControl<QWidget>(*this, "PanelBottom");

    ButtonFirmware = FormControl<QPushButton>(*this, "ButtonFirmware");

    LanguageGroup = new QButtonGroup(this);
    LanguageGroup->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        LanguageButtons[size_t(i)] = FormControl<QToolButton>(*this, kLanguageButtons[i]);
        LanguageGroup->addButton(LanguageButtons[size_t(i)], i);
    }
    connect(LanguageGroup, &QButtonGroup::idClicked, this, [this](int id) { ButtonLanguageClick(id); });

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(kWatchIntervalMs);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });

    ActionConnectEcu = new QAction("Connetti", this);
    ActionConnectEcu->setObjectName("ActionConnectEcu");
    ActionConnectEcu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    ActionConnectEcu->setShortcutContext(Qt::WindowShortcut);
    connect(ActionConnectEcu, &QAction::triggered, this, [this] { ActionConnectEcuExecute(); });
    ActionDisconnectEcu = new QAction("Disconnetti", this);
    ActionDisconnectEcu->setObjectName("ActionDisconnectEcu");
    ActionDisconnectEcu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    ActionDisconnectEcu->setShortcutContext(Qt::WindowShortcut);
    connect(ActionDisconnectEcu, &QAction::triggered, this, [this] { ActionDisconnectEcuExecute(); });
    ActionConfigEcu = new QAction(this);
    ActionConfigEcu->setObjectName("ActionConfigEcu");
    connect(ActionConfigEcu, &QAction::triggered, this, [this] { ActionConfigEcuExecute(); });
    ActionProgramEcu = new QAction("RIPROGRAMMAZIONE CENTRALE", this);
    ActionProgramEcu->setObjectName("ActionProgramEcu");
    connect(ActionProgramEcu, &QAction::triggered, this, [this] { ActionProgramEcuExecute(); });
    addAction(ActionConnectEcu);
    addAction(ActionDisconnectEcu);
    addAction(ActionProgramEcu);
    ActionHistory = new QAction(this);
    ActionHistory->setObjectName("ActionHistory");
    ActionHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    ActionHistory->setShortcutContext(Qt::WindowShortcut);
    connect(ActionHistory, &QAction::triggered, this, [this] { ActionHistoryExecute(); });
    addAction(ActionHistory);
    ButtonHistory = FormControl<QToolButton>(*this, "ButtonHistory");
    connect(ButtonHistory, &QToolButton::clicked, ActionHistory, &QAction::trigger);
    ActionSupport = new QAction(this);
    ActionSupport->setObjectName("ActionSupport");
    ActionSupport->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    ActionSupport->setShortcutContext(Qt::WindowShortcut);
    connect(ActionSupport, &QAction::triggered, this, [this] { ActionSupportExecute(); });
    addAction(ActionSupport);
    connect(FormControl<QToolButton>(*this, "ButtonSupport"), &QToolButton::clicked, ActionSupport, &QAction::trigger);

    connect(ImageNotConnected, &QToolButton::clicked, ActionConnectEcu, &QAction::trigger);
    connect(ImageConnected, &QToolButton::clicked, ActionDisconnectEcu, &QAction::trigger);
    connect(ButtonParam, &QPushButton::clicked, ActionConfigEcu, &QAction::trigger);
    connect(FormControl<QPushButton>(*this, "ButtonUpdate"), &QPushButton::clicked, this,
            [this] { ButtonUpdateClick(); });
    connect(ButtonLoadConfig, &QPushButton::clicked, this, [this] { ActionLoadConfigExecute(); });
    connect(ButtonSaveConfig, &QPushButton::clicked, this, [this] { ActionSaveConfigExecute(); });
    connect(ButtonFirmware, &QPushButton::clicked, ActionProgramEcu, &QAction::trigger);
    connect(FormControl<QPushButton>(*this, "ButtonExit"), &QPushButton::clicked, this, &QWidget::close);
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The progress panel covers the whole button area, so that no button
    // shows beside it while it is up.
    PanelProgress->setGeometry(PanelCenter->geometry());
    FitStatusTexts();
}

void TFormMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (skipTexts_)
        skipTexts_ = false;
    else
        ApplyLanguageTexts();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    if (PanelProgress->isVisible() || TLineJob::Running()) {
        event->ignore();
        return;
    }
    Timer->stop();
    if (data_.Proto && data_.Proto->IsConnected()) data_.Proto->Disconnect();
    event->accept();
}

std::string TFormMain::Lang(const char* key, const char* defaultText) {
    return data_.LangText(IsHistoryKey(key)   ? kHistorySection
                          : IsSupportKey(key) ? kSupportSection
                                              : kSection,
                          key, defaultText);
}

void TFormMain::ApplyLanguageTexts() {
    ApplyCaptions(*this, kControls, [this](const char* key, const char* builtIn) { return Lang(key, builtIn); });
    for (size_t i = 0; i < messages_.size(); ++i)
        messages_[i] = Lang(kMessageDefaults[i].key, kMessageDefaults[i].text);
    data_.LoadDataMessages();
    RefitWrappedLabels(*this);

    // Qt's own texts (box buttons, file dialogs) follow the tables.
    const int index = data_.GetLanguageIndex();
    const std::string qtLanguage = QtLanguageOfIndex(index);
    if (QtLanguage() != qtLanguage) SetQtLanguage(data_.ProgramFolder(), qtLanguage);
    if (index >= 0 && index < 4) {
        LanguageButtons[size_t(index)]->setChecked(true);
    } else {
        LanguageGroup->setExclusive(false);
        for (QToolButton* b : LanguageButtons) b->setChecked(false);
        LanguageGroup->setExclusive(true);
    }
}

void TFormMain::ButtonLanguageClick(int index) {
    if (TLineJob::Running()) return TLineJob::WhenFree(this, [this, index] { ButtonLanguageClick(index); });
    data_.SetLanguage(index);
    ApplyLanguageTexts();
}

TMsgResult TFormMain::Box(TMsgKind kind, const std::string& text, TMsgButtons buttons, TMsgResult defaultAnswer) {
    return data_.Ui().MessageBox(kind, windowTitle().toStdString(), text, buttons, defaultAnswer);
}

std::string TFormMain::CaptionFor(const QPushButton* button) const {
    const std::string caption = button->text().toStdString();
    const size_t blank = caption.find(' ');
    return windowTitle().toStdString() + " - " +
           (blank == std::string::npos ? caption : caption.substr(0, blank + 1));
}

TProgressBar* TFormMain::ProgressSink() { return bar_.get(); }

TNotifyTarget* TFormMain::Notifier() { return notify_.get(); }

// --- views --------------------------------------------------------------------

void TFormMain::ShowConfigLine() {
    PanelConfig->setText(Q(" ID: " + data_.GetEcuIdText() + " - CF: " + data_.GetConfigName()));
    FitStatusTexts();
}

void TFormMain::FitStatusTexts() {
    for (QLabel* l : {PanelFirmware, PanelConfig}) FitLabelFont(l, scale_.Font(kStatusPoints, true));
}

void TFormMain::ShowConnectedView() {
    ShowConfigLine();
    PanelFirmware->setText(Q(connection_.FirmwareText()));
    FitStatusTexts();
    PanelFirmware->setStyleSheet(QString("background: %1; color: white;").arg(kGreen));
    ImageNotConnected->hide();
    ImageConnected->show();
    ButtonHistory->setEnabled(true);
}

void TFormMain::ShowDisconnectedView() {
    ShowConfigLine();
    PanelFirmware->setText(" FW: 0.0");
    PanelFirmware->setStyleSheet(QString("background: %1; color: white;").arg(kRed));
    ImageConnected->hide();
    ImageNotConnected->show();
    ButtonHistory->setEnabled(false);
}

void TFormMain::ShowProgressPanel(const std::string& text, bool withBar) {
    LabelProgress->setText(Q(text));
    ProgressBar->setValue(0);
    ProgressBar->setVisible(withBar);
    PanelCenter->setEnabled(false);
    PanelBottom->setEnabled(false);
    ActionConnectEcu->setEnabled(false);
    ActionDisconnectEcu->setEnabled(false);
    PanelProgress->show();
    PanelProgress->raise();
    PanelProgress->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormMain::HideProgressPanel() {
    PanelProgress->hide();
    PanelCenter->setEnabled(true);
    PanelBottom->setEnabled(true);
    ActionConnectEcu->setEnabled(true);
    ActionDisconnectEcu->setEnabled(true);
}

void TFormMain::HandleProtoMessage(uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (portReasons_.Take(message, wParam, lParam)) return;
    if (message == WM_PROTO_STATUS) {
        // A notice says that the state changed; the protocol object says
        // what it is now.
        if (lParam != kStatusDisconnected && lParam != kStatusConnected) return;
        if (data_.Proto->IsConnected())
            ShowConnectedView();
        else
            ShowDisconnectedView();
    } else if (message == WM_PROTO_PROGRESS) {
        // A download's last value may pass 100 a little; the bar stops
        // there, and repaints only when it moves.
        const int percent = int(std::clamp<intptr_t>(wParam, 0, 100));
        if (percent == ProgressBar->value()) return;
        ProgressBar->setValue(percent);
        QApplication::processEvents();
        repaint();
    }
}

// --- connection ---------------------------------------------------------------

// A failed connection leaves the window disconnected, the port closed and
// the items at their defaults, and says why unless silent (a failed data
// load has been told by the transfer engine).
std::string TFormMain::ConnectMessage(TConnectCode code) const {
    switch (code) {
        case TConnectCode::NoUnit: return Message(MessErrorFindEcu);
        case TConnectCode::ConnectFailed: return Message(MessErrorBootEcu);
        case TConnectCode::ToolTooOld: return Message(MessErrorSoftware);
        default: return Message(MessErrorConnect);
    }
}

void TFormMain::FailConnection(TConnectCode code) {
    if (code != TConnectCode::NoUnit) ActionDisconnectEcuExecute();
    data_.ResetItems();
    ShowConfigLine();
    if (silent_ || code == TConnectCode::Transfer) return;
    // Ports that exist but would not open say why (held by another program,
    // access denied), so that the installer can free or fix them.
    std::string ports = portReasons_.Empty() ? "" : "\n\n" + portReasons_.Text(kShownPortReasons);
    // A port the system refused this user: how to get the right to it.
    if (code == TConnectCode::NoUnit && portReasons_.AccessDenied())
        ports += "\n\n" + Lang("MessPortAccess", kPortAccessText);
    Box(TMsgKind::Error, ConnectMessage(code) + ports + ConnectCodeSuffix(code));
}

void TFormMain::ActionConnectEcuExecute() {
    // Not again while a connection or the watch is at work (Ctrl+C pressed
    // twice would connect twice).
    if (TLineJob::Running()) return;
    ActionDisconnectEcuExecute();
    portReasons_.Clear();
    data_.Proto->SetNotifyWindow(notify_.get());
    TConnectListener listener(*this);
    // The scan, the checks and the read of every item run beside the
    // window, which stays alive; its panels are disabled meanwhile.
    PanelCenter->setEnabled(false);
    PanelBottom->setEnabled(false);
    TConnectCode code = TConnectCode::Ok;
    TLineJob::Run(data_.Ui(), [&] { code = connection_.Connect(firstPort_, lastPort_, listener); });
    PanelCenter->setEnabled(true);
    PanelBottom->setEnabled(true);
    if (code != TConnectCode::Ok) {
        FailConnection(code);
        // A unit found but refusing the connection (its boot loader waiting
        // for a firmware) is reprogrammed; not unattended, and not from
        // inside a reprogramming already running.
        if (code == TConnectCode::ConnectFailed && !silent_ && !programming_) ActionProgramEcuExecute();
        return;
    }
    HideProgressPanel();
    ShowConnectedView();
    data_.TakeSnapshot(kEventConnect);
    watchBusy_ = false;
    Timer->start();
}

void TFormMain::ActionDisconnectEcuExecute() {
    Timer->stop();
    ++connectionNumber_;  // what the ended connection posted is void
    data_.Proto->SetNotifyWindow(nullptr);
    data_.Proto->Disconnect();
    HideProgressPanel();
    ShowDisconnectedView();
}

void TFormMain::ActionConfigEcuExecute() {
    // A click while the watch asks the unit acts once the watch is done.
    if (TLineJob::Running()) return TLineJob::WhenFree(this, [this] { ActionConfigEcuExecute(); });
    if (!data_.Proto->IsConnected()) ActionConnectEcuExecute();
    hide();
    {
        TFormConfig editor(data_);
        editor.setWindowTitle(QString::fromStdString(CaptionFor(ButtonParam)));
        editor.exec();
    }
    ShowConfigLine();
    skipTexts_ = true;
    show();
}

void TFormMain::TimerTimer() {
    // Another job (a write of the editor, a load) has the line: the watch
    // waits for the next turn.
    if (watchBusy_ || TLineJob::Running() || !data_.Proto->IsConnected()) return;
    watchBusy_ = true;
    // The watch's question, and its reconnection for up to 3 s when the
    // unit does not answer, run beside the window; a reconnection shows
    // the busy cursor and takes the buttons away until it has ended.
    TConnectCode code = TConnectCode::Ok;
    bool slow = false;
    TLineJob::Run(data_.Ui(), [&] { code = connection_.Watch(); }, [&] {
        slow = true;
        PanelCenter->setEnabled(false);
        PanelBottom->setEnabled(false);
    });
    if (slow) {
        PanelCenter->setEnabled(true);
        PanelBottom->setEnabled(true);
    }
    if (code == TConnectCode::UnitLost) {
        ActionDisconnectEcuExecute();
        Box(TMsgKind::Error, Message(MessEcuDisconnected) + ConnectCodeSuffix(code));
    } else if (code == TConnectCode::UnitSwapped) {
        ActionDisconnectEcuExecute();
        Box(TMsgKind::Information, Message(MessEcuDisconnected) + ConnectCodeSuffix(code));
    }
    watchBusy_ = false;
}

void TFormMain::ButtonUpdateClick() {
    if (Box(TMsgKind::Question, Message(MessUpdate), TMsgButtons::YesNo, TMsgResult::No) != TMsgResult::Yes) return;
    const std::string folder = data_.ProgramFolder();
    if (platform::StartProgram(folder + platform::ProgramFileName("KUV-Update"), folder)) close();
}

}  // namespace kuv

namespace kuv {

// The history view of the connected unit. The connection watch rests while
// it is open: a restore restarts the unit and reconnects by itself.
void TFormMain::ActionHistoryExecute() {
    if (TLineJob::Running()) return TLineJob::WhenFree(this, [this] { ActionHistoryExecute(); });
    if (PanelProgress->isVisible() || !data_.Proto->IsConnected()) return;
    Timer->stop();
    {
        TFormHistory view(data_, this);
        view.exec();
    }
    if (!data_.Proto->IsConnected()) {
        ActionDisconnectEcuExecute();
        return;
    }
    ShowConnectedView();
    watchBusy_ = false;
    Timer->start();
}

}  // namespace kuv
