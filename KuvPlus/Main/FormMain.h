// The main window: status strip (firmware, unit identifier, configuration
// name, connection picture), the large action buttons, the language buttons
// and the exit button. It drives the connection to the unit and watches it
// once a second; all unit access goes through the data module.
#pragma once

#include "KuvPlus/IoData/EcuConnection.h"
#include "KuvPlus/IoData/PortReasons.h"
#include "common/ProtoKuvIntf.h"
#include "common/UiServices.h"
#include "common/Version.h"
#include "common/qt/FormBuilder.h"
#include "common/qt/QtUiServices.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace kuv {

class TStreamDati;

// The application's title: the main window's caption and the caption of the
// data module's boxes.
inline constexpr const char* kApplicationTitle = "KUV Plus Software - v. " KUV_VERSION;

class TFormMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 614;
    static constexpr int kClientHeight = 651;
    static constexpr int kSmallClientWidth = 480;   // screens below 1024 x 768
    static constexpr int kSmallClientHeight = 542;
    static constexpr int kWatchIntervalMs = 1000;
    static constexpr size_t kShownPortReasons = 8;  // lines of a failed connection's box

    TFormMain(TStreamDati& dataModule, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Message texts of the window, in the order of the language table.
    enum TMessage {
        MessErrorFindEcu, MessErrorBootEcu, MessErrorConnect, MessErrorSoftware, MessErrorWarning,
        MessInitEcu, MessLoadData, MessEcuDisconnected, MessConfiguration, MessLoadConfig,
        MessErrorLoadConfig, MessDownloadConfig, MessErrorDownloadConfig, MessSaveConfig,
        MessErrorSaveConfig, MessErrorFirmware, MessProgramming, MessProgEnded, MessErrorProg, MessUpdate,
        MessProgRetry,  // ours: after the third failed download
        MessProgUnread,    // ours: the configuration was not read; program all the same?
        MessProgHistory,   // ours: write the newest snapshot (%1 time, %2 name) back?
        MessProgNoConfig,  // ours: programmed, no configuration written back
        kMessageCount
    };
    const std::string& Message(TMessage m) const { return messages_[m]; }

    // Connection state and actions (also driven by tests).
    void ActionConnectEcuExecute();
    void ActionDisconnectEcuExecute();
    // Opens the parameter editor (connecting first when not connected; the
    // editor opens whatever the outcome) with this window hidden meanwhile.
    void ActionConfigEcuExecute();
    void TimerTimer();
    void ButtonUpdateClick();
    // The history view of the connected unit (Ctrl+H, ButtonHistory).
    void ActionHistoryExecute();
    // The support file (Ctrl+Shift+S, ButtonSupport; FormMainSupport.cpp):
    // the list of what goes in, then where to save it.
    void ActionSupportExecute();
    // Configuration files.
    void ActionLoadConfigExecute();
    void ActionSaveConfigExecute();
    // Firmware reprogramming (FormMainFirmware.cpp).
    void ActionProgramEcuExecute();
    // The unattended load of the command line: `arguments` without the
    // program name. Runs once, then closes the window.
    void CommandLineLoad(const std::vector<std::string>& arguments);
    int ExitCode() const { return exitCode_; }

    // The file dialogs; tests replace them. Returns the chosen file, or
    // empty when the user cancelled.
    struct TFileDialogRequest {
        bool save = false;
        std::string title, filter, folder, fileName, defaultSuffix;
    };
    std::function<std::string(const TFileDialogRequest&)> fileDialog;
    void ButtonLanguageClick(int index);
    void ApplyLanguageTexts();

    bool Silent() const { return silent_; }
    void SetSilent(bool on) { silent_ = on; }
    void SetPortRange(int first, int last) { firstPort_ = first; lastPort_ = last; }

    // A protocol notification, delivered through the event loop (posted) or
    // at once (sent).
    void HandleProtoMessage(uint32_t message, intptr_t wParam, intptr_t lParam);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class TNotify;
    class TConnectListener;
    class TFirmwareListener;

    void BuildWindow();
    void FitStatusTexts();
    void ShowConfigLine();
    void ShowConnectedView();
    void ShowDisconnectedView();
    void ShowProgressPanel(const std::string& text, bool withBar);
    void HideProgressPanel();
    void FailConnection(TConnectCode code);
    TFileDialogRequest ConfigDialogRequest(bool save, const QPushButton* button) const;
    // "KUV Plus Software - v. 1.1.7 - PROGRAMMAZIONE ": the caption of a
    // window opened by `button`, with the button's first word.
    std::string CaptionFor(const QPushButton* button) const;
    std::string ConnectMessage(TConnectCode code) const;
    std::string RunFileDialog(const TFileDialogRequest& request);
    TProgressBar* ProgressSink();
    TNotifyTarget* Notifier();  // the window's end of the protocol notifications
    enum class TLoadOutcome { Loaded, NoText, WriteFailed };
    TLoadOutcome LoadConfigurationFile(const std::string& file);
    TMsgResult Box(TMsgKind kind, const std::string& text, TMsgButtons buttons = TMsgButtons::Ok,
                   TMsgResult defaultAnswer = TMsgResult::Ok);
    std::string Lang(const char* key, const char* defaultText);

    TStreamDati& data_;
    TEcuConnection connection_;
    TPortReasons portReasons_;  // ports that did not open during the last connection attempt
    std::unique_ptr<TNotify> notify_;
    std::unique_ptr<TQtProgressBar> bar_;

    bool silent_ = false;
    int firstPort_ = 0;
    int lastPort_ = 255;
    TFormScale scale_;
    bool watchBusy_ = false;
    bool programming_ = false;  // ActionProgramEcu runs
    unsigned connectionNumber_ = 0;  // counts the disconnections; see TNotify
    bool skipTexts_ = false;
    int exitCode_ = 0;
    std::array<std::string, kMessageCount> messages_;

    // The controls the window's code works with, by their names in the
    // window's table (FormMain.cpp).
    QLabel* PanelFirmware = nullptr;
    QLabel* PanelConfig = nullptr;
    QToolButton* ImageNotConnected = nullptr;
    QToolButton* ImageConnected = nullptr;
    QWidget* PanelCenter = nullptr;
    QPushButton* ButtonParam = nullptr;
    QPushButton* ButtonLoadConfig = nullptr;
    QPushButton* ButtonSaveConfig = nullptr;
    QPushButton* ButtonFirmware = nullptr;
    QWidget* PanelProgress = nullptr;
    QLabel* LabelProgress = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QWidget* PanelBottom = nullptr;
    std::array<QToolButton*, 4> LanguageButtons{};
    QButtonGroup* LanguageGroup = nullptr;
    QTimer* Timer = nullptr;
    QAction* ActionConnectEcu = nullptr;
    QAction* ActionDisconnectEcu = nullptr;
    QAction* ActionConfigEcu = nullptr;
    QAction* ActionProgramEcu = nullptr;
    QAction* ActionHistory = nullptr;
    QAction* ActionSupport = nullptr;
    QToolButton* ButtonHistory = nullptr;
};

}  // namespace kuv
