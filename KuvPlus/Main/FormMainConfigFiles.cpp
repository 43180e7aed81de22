// The main window's configuration-file actions: saving the unit's
// configuration to a "*.c40" file, loading one (and writing it to the unit
// when connected), and the unattended load named on the command line.
#include "KuvPlus/Main/FormMain.h"

#include "KuvPlus/IoData/ConfigCheck.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/files/CipherContainer.h"
#include "common/FileUtil.h"
#include "common/qt/LineJob.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <charconv>

namespace kuv {

namespace {

// The decimal number of `text`, or `fallback` when it is not one.
int DecimalOr(std::string_view text, int fallback) {
    int value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end ? value : fallback;
}

// A configuration text as the items read it: through an INI text, so that
// only its sections and entries count. False for a text that holds no
// configuration (ConfigCheck.h): loading it would write factory values no
// one chose.
bool ConfigurationText(const std::string& text, TIniText& ini) {
    if (!ConfigurationRefusal(text).empty()) return false;
    ini.LoadFromText(text);
    return true;
}

}  // namespace

TFormMain::TFileDialogRequest TFormMain::ConfigDialogRequest(bool save, const QPushButton* button) const {
    TFileDialogRequest r;
    r.save = save;
    r.title = CaptionFor(button);
    r.filter = Message(MessConfiguration) + " KUV40.xxx (*.c40)";
    r.folder = data_.DataFolder;
    r.defaultSuffix = "c40";
    if (save) r.fileName = data_.GetConfigName();
    return r;
}

std::string TFormMain::RunFileDialog(const TFileDialogRequest& r) {
    if (fileDialog) return fileDialog(r);
    QFileDialog dialog(this, QString::fromStdString(r.title), QString::fromStdString(r.folder),
                       QString::fromStdString(r.filter));
    dialog.setDefaultSuffix(QString::fromStdString(r.defaultSuffix));
    if (r.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(QString::fromStdString(r.fileName));
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

// Loads a configuration file into the items and, when the unit is still
// connected, writes it there; the progress panel shows meanwhile and is left
// up for the caller.
TFormMain::TLoadOutcome TFormMain::LoadConfigurationFile(const std::string& file) {
    ShowProgressPanel(Message(MessLoadConfig), true);
    TIniText text;
    if (!ConfigurationText(LoadCipherFile(file), text)) return TLoadOutcome::NoText;
    data_.TakeSnapshot(silent_ ? kEventUnattended : kEventLoad);
    data_.TransferItems(FromText, kGroupsAll, ProgressSink(), &text);
    if (data_.Proto->IsConnected()) {
        ShowProgressPanel(Message(MessDownloadConfig), true);
        // Beside the window, which stays alive through the link's retries.
        bool written = false;
        TLineJob::Run(data_.Ui(), [&] { written = data_.TransferItems(ToEcu, kGroupsAll, ProgressSink(), nullptr); });
        if (!written) return TLoadOutcome::WriteFailed;
    }
    ShowConfigLine();
    return TLoadOutcome::Loaded;
}

void TFormMain::ActionLoadConfigExecute() {
    if (TLineJob::Running()) return TLineJob::WhenFree(this, [this] { ActionLoadConfigExecute(); });
    const std::string file = RunFileDialog(ConfigDialogRequest(false, ButtonLoadConfig));
    if (file.empty()) return;
    switch (LoadConfigurationFile(file)) {
        case TLoadOutcome::NoText:
            Box(TMsgKind::Error, Message(MessErrorLoadConfig));
            HideProgressPanel();
            break;
        case TLoadOutcome::WriteFailed:
            ActionDisconnectEcuExecute();
            Box(TMsgKind::Error, Message(MessErrorDownloadConfig));
            break;
        case TLoadOutcome::Loaded:
            HideProgressPanel();
            break;
    }
}

void TFormMain::ActionSaveConfigExecute() {
    if (TLineJob::Running()) return TLineJob::WhenFree(this, [this] { ActionSaveConfigExecute(); });
    const std::string file = RunFileDialog(ConfigDialogRequest(true, ButtonSaveConfig));
    if (file.empty()) return;
    ShowProgressPanel(Message(MessSaveConfig), true);
    // The configuration is named after the file: its name without folder and
    // without the extension's four characters.
    const std::string name = PathToUtf8(PathFromUtf8(file).filename());
    data_.SetConfigName(name.size() > 4 ? name.substr(0, name.size() - 4) : std::string());
    TIniText text;
    data_.TransferItems(ToText, kGroupsAll, ProgressSink(), &text);
    if (SaveCipherFile(text.ToText(), file))
        ShowConfigLine();
    else
        Box(TMsgKind::Error, Message(MessErrorSaveConfig));
    HideProgressPanel();
}

void TFormMain::CommandLineLoad(const std::vector<std::string>& arguments) {
    const std::string port = arguments.empty() ? std::string() : arguments[0];
    const std::string_view number = port.size() > 3 ? std::string_view(port).substr(3) : std::string_view();
    SetPortRange(DecimalOr(number, 1) - 1, DecimalOr(number, 256) - 1);

    exitCode_ = 1;
    silent_ = true;
    ActionConnectEcuExecute();
    if (arguments.size() < 2 || !data_.Proto->IsConnected()) {
        ActionDisconnectEcuExecute();
        exitCode_ = 1;
        close();
        return;
    }
    const TLoadOutcome outcome = LoadConfigurationFile(arguments[1]);
    ActionDisconnectEcuExecute();  // also leaves the busy state
    exitCode_ = outcome == TLoadOutcome::Loaded ? 0 : outcome == TLoadOutcome::NoText ? 2 : 3;
    close();
}

}  // namespace kuv
