// The main window's firmware reprogramming ("RIPROGRAMMAZIONE CENTRALE",
// and the connection's C07): the image chosen in the open dialog, then the
// shared sequence of IoData/FirmwareProgramming.h, shown with the progress
// panel and the window's boxes.
#include "KuvPlus/Main/FormMain.h"

#include "KuvPlus/IoData/FirmwareProgramming.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "common/qt/LineJob.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace kuv {

namespace {

// "2026-12-16 12:43:21 UTC" of "2026-12-16T12:43:21Z".
std::string ShownTime(std::string time) {
    if (time.size() == 20 && time[10] == 'T' && time[19] == 'Z') time = time.substr(0, 10) + " " + time.substr(11, 8) + " UTC";
    return time;
}

void ReplaceFirst(std::string& text, const std::string& what, const std::string& with) {
    if (const size_t at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

class TFormMain::TFirmwareListener final : public TFirmwareProgramming::TListener {
public:
    explicit TFirmwareListener(TFormMain& form) : form_(form) {}

    TConnectCode ConnectUnit() override {
        form_.ActionConnectEcuExecute();
        return form_.data_.Proto->IsConnected() ? TConnectCode::Ok : TConnectCode::ConnectFailed;
    }
    // The connection has said why it failed; the question comes after.
    bool ProgramUnread(TConnectCode) override {
        return form_.Box(TMsgKind::Question, form_.Message(MessProgUnread), TMsgButtons::YesNo, TMsgResult::No) ==
               TMsgResult::Yes;
    }
    bool OfferSnapshot(const TSnapshotInfo& snapshot) override {
        std::string text = form_.Message(MessProgHistory);
        ReplaceFirst(text, "%1", ShownTime(snapshot.Time));
        ReplaceFirst(text, "%2", snapshot.Name);
        return form_.Box(TMsgKind::Question, text, TMsgButtons::YesNo, TMsgResult::No) == TMsgResult::Yes;
    }
    void InterfaceWarning() override {
        if (!form_.silent_) form_.Box(TMsgKind::Warning, form_.Message(MessErrorWarning));
    }
    TProgressBar* ProgressBar() override { return form_.ProgressSink(); }
    void LoadingImage() override { QApplication::processEvents(); }
    void Programming() override {
        form_.Timer->stop();
        form_.ShowProgressPanel(form_.Message(MessProgramming), true);
        form_.ProgressBar->setMaximum(100);
    }
    TNotifyTarget* Notifications() override { return form_.Notifier(); }
    void AttemptFailed(int result) override {
        form_.Box(TMsgKind::Error, form_.Message(MessErrorFirmware) + FirmwareCodeSuffix(DownloadCode(result)));
        form_.repaint();
    }
    void Reconnecting() override { form_.ShowProgressPanel(form_.Message(MessInitEcu), true); }
    void WritingConfiguration() override { form_.ShowProgressPanel(form_.Message(MessDownloadConfig), true); }

private:
    TFormMain& form_;
};

void TFormMain::ActionProgramEcuExecute() {
    if (TLineJob::Running()) return TLineJob::WhenFree(this, [this] { ActionProgramEcuExecute(); });
    if (programming_) return;
    TFileDialogRequest request;
    request.title = CaptionFor(ButtonFirmware);
    request.folder = data_.ProgramFolder() + "Firmware";
    request.defaultSuffix = "m40";
    request.filter = "Firmware KUV 40.xxx (*.m40)";
    const std::string file = RunFileDialog(request);
    if (file.empty()) return;
    repaint();

    programming_ = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done {programming_};
    data_.Proto->SetNotifyWindow(Notifier());
    TFirmwareProgramming programming(data_, connection_);
    programming.SetPortRange(firstPort_, lastPort_);
    TFirmwareListener listener(*this);
    const TProgramOutcome outcome = programming.Run(file, listener);
    switch (outcome.Stage) {
        case TProgramStage::Done:
            HideProgressPanel();
            ShowConnectedView();
            Box(TMsgKind::Information, Message(MessProgEnded));
            watchBusy_ = false;
            Timer->start();
            break;
        case TProgramStage::Refused:
            Box(TMsgKind::Error, Message(MessErrorFirmware) + FirmwareCodeSuffix(outcome.Code));
            break;
        case TProgramStage::Unread:
            break;  // the connection said why, and the user chose not to go on
        case TProgramStage::NotWrittenBack:
            // The unit runs its new firmware with what that left in it; the
            // items hold nothing of it, so the window lets go of the unit
            // and a connection shows what it holds.
            ActionDisconnectEcuExecute();
            data_.ResetItems();
            ShowConfigLine();
            Box(TMsgKind::Warning, Message(MessProgNoConfig));
            break;
        case TProgramStage::DownloadFailed:
            ActionDisconnectEcuExecute();
            Box(TMsgKind::Error, Message(MessErrorProg) + "\n\n" + Message(MessProgRetry));
            break;
        case TProgramStage::ReconnectFailed:
            ActionDisconnectEcuExecute();
            Box(TMsgKind::Error, ConnectMessage(outcome.Connect) + ConnectCodeSuffix(outcome.Connect));
            break;
        case TProgramStage::WriteBackFailed:
            ActionDisconnectEcuExecute();
            Box(TMsgKind::Error, Message(MessErrorDownloadConfig));
            break;
    }
}

}  // namespace kuv
