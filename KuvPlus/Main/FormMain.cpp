#include "FormMain.h"

#include "IoData/StreamDati.h"
#include "common/qt/SvgPicture.h"
#include "common/FileUtil.h"
#include "common/platform/Process.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

static void InitKuvPlusResources() { Q_INIT_RESOURCE(KuvPlus); }

namespace kuv {

namespace {

constexpr const char* kSection = "MainStrings";
constexpr const char* kRed = "#ED1C24";    // disconnected
constexpr const char* kGreen = "#22B14C";  // connected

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
};

struct TLanguageButton {
    const char* name;
    const char* hint;
    const char* picture;
};
constexpr TLanguageButton kLanguageButtons[4] = {
    {"ButtonItaliano", "Italiano", ":/images/flag_it.svg"},
    {"ButtonInglese", "English", ":/images/flag_en.svg"},
    {"ButtonFrancese", "Français", ":/images/flag_fr.svg"},
    {"ButtonOlandese", "Dutch", ":/images/flag_nl.svg"},
};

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
            form,
            [form, connection, message, wParam, lParam] {
                if (connection == form->connectionNumber_) form->HandleProtoMessage(message, wParam, lParam);
            },
            Qt::QueuedConnection);
    }
    intptr_t Send(uint32_t message, intptr_t wParam, intptr_t lParam) override {
        form_.HandleProtoMessage(message, wParam, lParam);
        return 0;
    }

private:
    TFormMain& form_;
};

class TFormMain::TBar final : public TProgressBar {
public:
    explicit TBar(QProgressBar* bar) : bar_(bar) {}
    void SetMax(int max) override { bar_->setMaximum(max); }
    void SetPosition(int position) override { bar_->setValue(std::min(position, bar_->maximum())); }

private:
    QProgressBar* bar_;
};

class TFormMain::TConnectListener final : public TEcuConnection::TListener {
public:
    explicit TConnectListener(TFormMain& form) : form_(form) {}
    void InterfaceWarning() override {
        if (!form_.silent_) form_.Box(TMsgKind::Warning, form_.Message(MessErrorWarning));
    }
    void Initialising() override { form_.ShowProgressPanel(form_.Message(MessInitEcu), false); }
    void LoadingData() override { form_.ShowProgressPanel(form_.Message(MessLoadData), true); }
    TProgressBar* ProgressBar() override { return form_.ProgressSink(); }

private:
    TFormMain& form_;
};

TFormMain::TFormMain(TStreamDati& data, QWidget* parent)
    : QWidget(parent), data_(data), connection_(data), notify_(std::make_unique<TNotify>(*this)) {
    InitKuvPlusResources();
    setObjectName("FormMain");
    setWindowTitle(kApplicationTitle);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    for (size_t i = 0; i < messages_.size(); ++i) messages_[i] = kMessageDefaults[i].text;

    // On a screen below 1024 x 768 the whole form is scaled by 525/678:
    // sizes, spacing and fonts alike.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->size() : QSize(1024, 768);
    const bool small = available.width() < 1024 || available.height() < 768;
    scale_ = small ? kSmallScale : 1.0;
    setFont(DesignFont(QApplication::font().pointSizeF(), false));
    BuildWindow();
    bar_ = std::make_unique<TBar>(ProgressBar);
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

int TFormMain::Scaled(int size) const { return int(std::lround(size * scale_)); }

QSize TFormMain::Scaled(int width, int height) const { return QSize(Scaled(width), Scaled(height)); }

QFont TFormMain::DesignFont(double points, bool bold) const {
    QFont f = QApplication::font();
    f.setPointSizeF(points * scale_);
    f.setBold(bold);
    return f;
}

QPushButton* TFormMain::LargeButton(const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setMinimumHeight(Scaled(68));
    b->setFocusPolicy(Qt::TabFocus);
    b->setFont(DesignFont(13, true));
    return b;
}

void TFormMain::BuildWindow() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    PanelTop = new QWidget(this);
    PanelTop->setObjectName("PanelTop");
    PanelTop->setAttribute(Qt::WA_StyledBackground);
    PanelTop->setStyleSheet("#PanelTop { background: #7F7F7F; }");
    PanelTop->setFixedHeight(Scaled(96));
    auto* top = new QHBoxLayout(PanelTop);
    top->setContentsMargins(Scaled(12), Scaled(8), Scaled(16), Scaled(8));
    ImageLogo = new QLabel(PanelTop);
    ImageLogo->setObjectName("ImageLogo");
    ImageLogo->setPixmap(SvgPixmap(":/images/logo.svg", Scaled(252, 72)));
    LabelHelp = new QLabel(PanelTop);
    LabelHelp->setObjectName("LabelHelp");
    LabelHelp->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelHelp->setStyleSheet("color: white;");
    LabelHelp->setFont(DesignFont(QApplication::font().pointSizeF(), true));
    LabelHelp->setWordWrap(true);
    top->addWidget(ImageLogo);
    top->addWidget(LabelHelp, 1);
    root->addWidget(PanelTop);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(Scaled(12), Scaled(10), Scaled(12), Scaled(6));
    status->setSpacing(Scaled(6));
    PanelFirmware = new QLabel(this);
    PanelFirmware->setObjectName("PanelFirmware");
    PanelFirmware->setFixedSize(Scaled(104, 40));
    PanelFirmware->setFrameShape(QFrame::Panel);
    PanelFirmware->setFrameShadow(QFrame::Sunken);
    PanelConfig = new QLabel(this);
    PanelConfig->setObjectName("PanelConfig");
    PanelConfig->setFixedHeight(Scaled(40));
    PanelConfig->setFrameShape(QFrame::Panel);
    PanelConfig->setFrameShadow(QFrame::Sunken);
    // The line takes the room left beside the firmware panel, whatever its
    // text; a long text gets a smaller font (see FitStatusTexts).
    PanelConfig->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    for (QLabel* l : {PanelFirmware, PanelConfig}) l->setFont(DesignFont(11, true));
    auto picture = [this](const char* name, const char* file) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIcon(QIcon(SvgPixmap(file, Scaled(40, 40))));
        b->setIconSize(Scaled(40, 40));
        return b;
    };
    ImageNotConnected = picture("ImageNotConnected", ":/images/notconnected.svg");
    ImageConnected = picture("ImageConnected", ":/images/connected.svg");
    status->addWidget(PanelFirmware);
    status->addWidget(PanelConfig, 1);
    status->addWidget(ImageNotConnected);
    status->addWidget(ImageConnected);
    root->addLayout(status);

    PanelCenter = new QWidget(this);
    PanelCenter->setObjectName("PanelCenter");
    auto* centre = new QVBoxLayout(PanelCenter);
    centre->setContentsMargins(Scaled(24), Scaled(8), Scaled(24), Scaled(8));
    centre->setSpacing(Scaled(10));
    ButtonParam = LargeButton("ButtonParam", PanelCenter);
    ButtonLoadConfig = LargeButton("ButtonLoadConfig", PanelCenter);
    ButtonSaveConfig = LargeButton("ButtonSaveConfig", PanelCenter);
    ButtonFirmware = LargeButton("ButtonFirmware", PanelCenter);
    ButtonUpdate = LargeButton("ButtonUpdate", PanelCenter);
    for (QPushButton* b : {ButtonParam, ButtonLoadConfig, ButtonSaveConfig, ButtonFirmware, ButtonUpdate})
        centre->addWidget(b);
    // The parameter editor and firmware reprogramming are not part of this
    // build yet.
    for (QPushButton* b : {ButtonParam, ButtonFirmware}) b->setEnabled(false);
    root->addWidget(PanelCenter, 1);

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName("PanelBottom");
    auto* bottom = new QHBoxLayout(PanelBottom);
    bottom->setContentsMargins(Scaled(12), Scaled(6), Scaled(12), Scaled(10));
    LanguageGroup = new QButtonGroup(this);
    LanguageGroup->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(PanelBottom);
        b->setObjectName(kLanguageButtons[i].name);
        b->setToolTip(QString::fromUtf8(kLanguageButtons[i].hint));
        b->setCheckable(true);
        b->setIcon(QIcon(SvgPixmap(kLanguageButtons[i].picture, Scaled(36, 24))));
        b->setIconSize(Scaled(36, 24));
        b->setProperty("Tag", i);
        // The active language's button shows pressed.
        b->setStyleSheet("QToolButton { border: 2px solid transparent; border-radius: 3px; padding: 2px; }"
                         "QToolButton:checked { border-color: #1E64C8; background: #CFE0F7; }");
        LanguageGroup->addButton(b, i);
        LanguageButtons[size_t(i)] = b;
        bottom->addWidget(b);
    }
    connect(LanguageGroup, &QButtonGroup::idClicked, this, [this](int id) { ButtonLanguageClick(id); });
    bottom->addStretch(1);
    ButtonExit = new QPushButton(PanelBottom);
    ButtonExit->setObjectName("ButtonExit");
    ButtonExit->setMinimumSize(Scaled(110, 34));
    bottom->addWidget(ButtonExit);
    root->addWidget(PanelBottom);

    PanelProgress = new QWidget(this);
    PanelProgress->setObjectName("PanelProgress");
    PanelProgress->setAttribute(Qt::WA_StyledBackground);
    PanelProgress->setStyleSheet("#PanelProgress { background: #F0F0F0; border: 2px solid #7F7F7F; }");
    auto* progress = new QVBoxLayout(PanelProgress);
    progress->setContentsMargins(Scaled(24), Scaled(24), Scaled(24), Scaled(24));
    LabelProgress = new QLabel(PanelProgress);
    LabelProgress->setObjectName("LabelProgress");
    LabelProgress->setWordWrap(true);
    LabelProgress->setAlignment(Qt::AlignCenter);
    LabelProgress->setFont(DesignFont(12, true));
    ProgressBar = new QProgressBar(PanelProgress);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setTextVisible(false);
    progress->addStretch(1);
    progress->addWidget(LabelProgress);
    progress->addWidget(ProgressBar);
    progress->addStretch(1);
    PanelProgress->hide();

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
    addAction(ActionConnectEcu);
    addAction(ActionDisconnectEcu);

    connect(ImageNotConnected, &QToolButton::clicked, ActionConnectEcu, &QAction::trigger);
    connect(ImageConnected, &QToolButton::clicked, ActionDisconnectEcu, &QAction::trigger);
    connect(ButtonUpdate, &QPushButton::clicked, this, [this] { ButtonUpdateClick(); });
    connect(ButtonLoadConfig, &QPushButton::clicked, this, [this] { ActionLoadConfigExecute(); });
    connect(ButtonSaveConfig, &QPushButton::clicked, this, [this] { ActionSaveConfigExecute(); });
    connect(ButtonExit, &QPushButton::clicked, this, &QWidget::close);
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The progress panel lies over the centre of the window.
    const QRect centre = PanelCenter->geometry();
    PanelProgress->setGeometry(centre.adjusted(Scaled(24), Scaled(40), -Scaled(24), -Scaled(40)));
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
    if (PanelProgress->isVisible()) {
        event->ignore();
        return;
    }
    Timer->stop();
    if (data_.Proto && data_.Proto->IsConnected()) data_.Proto->Disconnect();
    event->accept();
}

std::string TFormMain::Lang(const char* key, const char* defaultText) {
    return data_.LangText(kSection, key, defaultText);
}

void TFormMain::ApplyLanguageTexts() {
    ButtonParam->setText(Q(Lang("ButtonParam", "PROGRAMMAZIONE VETTURA\nPARAMETRI CENTRALE")));
    ButtonLoadConfig->setText(Q(Lang("ButtonLoadConfig", "CARICA CONFIGURAZIONE\nPERSONALIZZATA")));
    ButtonSaveConfig->setText(Q(Lang("ButtonSaveConfig", "SALVA CONFIGURAZIONE\nPERSONALIZZATA")));
    ButtonFirmware->setText(Q(Lang("ButtonFirmware", "RIPROGRAMMAZIONE CENTRALE")));
    ButtonUpdate->setText(Q(Lang("ButtonUpdate", "AGGIORNAMENTO DA INTERNET")));
    ButtonExit->setText(Q(Lang("ButtonExit", "Uscita")));
    LabelHelp->setText(Q(Lang("LabelHelp", "Premere CTRL+C per connettersi")));
    ImageConnected->setToolTip(Q(Lang("ConnectedHint", "Ctrl+D per disconnettersi")));
    ImageNotConnected->setToolTip(Q(Lang("NotConnectedHint", "Ctrl+C per connettersi")));
    for (size_t i = 0; i < messages_.size(); ++i)
        messages_[i] = Lang(kMessageDefaults[i].key, kMessageDefaults[i].text);
    data_.LoadDataMessages();

    const int index = data_.GetLanguageIndex();
    if (index >= 0 && index < 4) {
        LanguageButtons[size_t(index)]->setChecked(true);
    } else {
        LanguageGroup->setExclusive(false);
        for (QToolButton* b : LanguageButtons) b->setChecked(false);
        LanguageGroup->setExclusive(true);
    }
}

void TFormMain::ButtonLanguageClick(int index) {
    data_.SetLanguage(index);
    ApplyLanguageTexts();
}

TMsgResult TFormMain::Box(TMsgKind kind, const std::string& text, TMsgButtons buttons, TMsgResult defaultAnswer) {
    return data_.Ui().MessageBox(kind, windowTitle().toStdString(), text, buttons, defaultAnswer);
}

TProgressBar* TFormMain::ProgressSink() { return bar_.get(); }

// --- views --------------------------------------------------------------------

void TFormMain::ShowConfigLine() {
    PanelConfig->setText(Q(" ID: " + data_.GetEcuIdText() + " - CF: " + data_.GetConfigName()));
    FitStatusTexts();
}

void TFormMain::FitStatusTexts() {
    for (QLabel* l : {PanelFirmware, PanelConfig}) FitLabelFont(l, DesignFont(11, true));
}

void TFormMain::ShowConnectedView() {
    ShowConfigLine();
    PanelFirmware->setText(Q(connection_.FirmwareText()));
    FitStatusTexts();
    PanelFirmware->setStyleSheet(QString("background: %1; color: white;").arg(kGreen));
    ImageNotConnected->hide();
    ImageConnected->show();
}

void TFormMain::ShowDisconnectedView() {
    ShowConfigLine();
    PanelFirmware->setText(" FW: 0.0");
    PanelFirmware->setStyleSheet(QString("background: %1; color: white;").arg(kRed));
    ImageConnected->hide();
    ImageNotConnected->show();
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
    if (message == WM_PROTO_STATUS) {
        // A notice says that the state changed; the protocol object says
        // what it is now.
        if (lParam != kStatusDisconnected && lParam != kStatusConnected) return;
        if (data_.Proto->IsConnected())
            ShowConnectedView();
        else
            ShowDisconnectedView();
    } else if (message == WM_PROTO_PROGRESS) {
        ProgressBar->setValue(int(wParam));
        QApplication::processEvents();
        repaint();
    }
}

// --- connection ---------------------------------------------------------------

// A failed connection leaves the window disconnected, the port closed and
// the items at their defaults, and says why unless silent (a failed data
// load has been told by the transfer engine).
void TFormMain::FailConnection(TConnectCode code) {
    TMessage text = MessErrorConnect;
    switch (code) {
        case TConnectCode::NoUnit: text = MessErrorFindEcu; break;
        case TConnectCode::ConnectFailed: text = MessErrorBootEcu; break;
        case TConnectCode::ToolTooOld: text = MessErrorSoftware; break;
        default: break;
    }
    if (code != TConnectCode::NoUnit) ActionDisconnectEcuExecute();
    data_.ResetItems();
    ShowConfigLine();
    if (!silent_ && code != TConnectCode::Transfer) Box(TMsgKind::Error, Message(text) + ConnectCodeSuffix(code));
}

void TFormMain::ActionConnectEcuExecute() {
    ActionDisconnectEcuExecute();
    data_.Proto->SetNotifyWindow(notify_.get());
    TConnectListener listener(*this);
    const TConnectCode code = connection_.Connect(firstPort_, lastPort_, listener);
    if (code != TConnectCode::Ok) {
        FailConnection(code);
        return;
    }
    HideProgressPanel();
    ShowConnectedView();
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

void TFormMain::TimerTimer() {
    if (!data_.Proto->IsConnected() || watchBusy_) return;
    watchBusy_ = true;
    const TConnectCode code = connection_.Watch();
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
