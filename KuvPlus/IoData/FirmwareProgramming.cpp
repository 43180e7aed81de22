#include "KuvPlus/IoData/FirmwareProgramming.h"

#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/files/FirmwareImage.h"

#include <cstdio>

namespace kuv {

std::string FirmwareCodeSuffix(const std::string& code) { return "\n(ERR.CODE: " + code + ")"; }

std::string DownloadCode(int result) {
    switch (result) {
        case 1: return "P10";
        case 2: return "P11";
        case -1: return "P12";
        case -2: return "P13";
        case -3: return "P14";
        case -4: return "P15";
        case -5: return "P16";
        default: break;
    }
    if (result > -1000) return "P17";
    char code[16];
    std::snprintf(code, sizeof code, "P%lld", -static_cast<long long>(result));
    return code;
}

TProgramOutcome TFirmwareProgramming::Run(const std::string& file, TListener& listener, TIniText* config) {
    TProtoKuv& proto = *data_.Proto;
    // A refusal leaves the connection as it was; a port opened by the
    // search here is closed again.
    auto refuse = [&proto](std::string code) {
        if (!proto.IsConnected()) proto.ClosePort();
        return TProgramOutcome {TProgramStage::Refused, std::move(code)};
    };

    // Whether the items hold the configuration of this very unit.
    bool configRead = false;
    TKuvIdentity identity;
    if (proto.IsConnected()) {
        if (!data_.RetainedBlockA->ReadFromEcu()) return refuse("P07");
        if (!data_.RetainedBlockB->ReadFromEcu()) return refuse("P06");
        connection_.KeepRetained();
        configRead = true;
        identity = connection_.Identity();
    } else {
        if (!proto.ScanPorts(identity, firstPort_, lastPort_)) return refuse("P01");
        if (identity.Family != kFamilyKuv40) return refuse("P05");
        if (identity.Program == kProgramBootLoader) {
            if (identity.BootAppCode != kProgramApplication) return refuse("P04");
        } else if (identity.Program != kProgramApplication) {
            return refuse("P03");
        } else {
            // A connection loads everything, the retained blocks included.
            const TConnectCode code = listener.ConnectUnit();
            configRead = code == TConnectCode::Ok && proto.IsConnected();
            if (configRead) {
                identity = connection_.Identity();
            } else if (!listener.ProgramUnread(code)) {
                if (!proto.IsConnected()) proto.ClosePort();
                TProgramOutcome outcome {TProgramStage::Unread};
                outcome.Connect = code;
                return outcome;
            }
        }
    }

    listener.LoadingImage();
    TFirmwareBlock block;
    if (!LoadFirmwareImage(file, block)) return refuse("P08");
    if (const int fit = CheckFirmwareImage(block, identity, data_.GetSubModel()); fit != fcFits)
        return refuse("P09/" + std::to_string(fit));
    // The header alone does not make an image: a cut or damaged text would
    // erase the unit and then fail.
    if (!ValidateFirmwareText(FirmwareText(block))) return refuse("P08");

    // What the unit holds now stays in its history, whatever the download
    // and the write-back do to it.
    data_.TakeSnapshot(kEventFirmware);
    listener.Programming();
    const int answerTimeout = proto.GetAnswerTimeout();
    proto.SetAnswerTimeout(kDownloadAnswerTimeoutMs);
    proto.SetNotifyWindow(listener.Notifications());
    int result = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) listener.AttemptFailed(result);
        result = proto.ProgramFirmware(block.data(), true, kBootRequest, 0, false);
        if (result == 0) break;
    }
    data_.Pause(kSettleMs);
    block = {};
    proto.SetAnswerTimeout(answerTimeout);
    if (result != 0) return {TProgramStage::DownloadFailed, DownloadCode(result), result};

    // The retained blocks kept for a unit go into the items now, while the
    // link is down (so nothing is sent yet); they are written back only
    // when the unit that answers is that unit.
    const TRetainedCopy& kept = connection_.Retained();
    if (kept.Valid) {
        data_.RetainedBlockA->SetValues(kept.BlockA);
        data_.RetainedBlockB->SetValues(kept.BlockB);
    }

    listener.Reconnecting();
    data_.Pause(kSettleMs);
    if (const TConnectCode code = connection_.Reconnect(listener); code != TConnectCode::Ok) {
        TProgramOutcome outcome {TProgramStage::ReconnectFailed};
        outcome.Connect = code;
        return outcome;
    }
    data_.UnitFirmware = connection_.FirmwareVersion();
    const bool retained = kept.Valid && kept.Serial == connection_.UnitSerial();
    if (kept.Valid && !retained) {
        data_.RetainedBlockA->ApplyDefaults(false);
        data_.RetainedBlockB->ApplyDefaults(false);
    }

    TProgramOutcome outcome;
    if (config) {
        data_.TransferItems(FromText, kGroupsAll, nullptr, config);
        outcome.WrittenBack = TWriteBack::Given;
    } else if (configRead) {
        outcome.WrittenBack = TWriteBack::Read;
    } else {
        // The items hold no configuration of this unit (defaults, or what
        // an earlier action left): never written without a choice.
        LoadNewestSnapshot(listener, outcome);
    }
    const bool withConfig = outcome.WrittenBack != TWriteBack::None;
    if (withConfig || retained) {
        listener.WritingConfiguration();
        const int groups = withConfig ? (retained ? kGroupsEverything : kGroupsAll) : kGroupRetained;
        if (!data_.TransferItems(ToEcu, groups, listener.ProgressBar(), nullptr)) {
            outcome.Stage = TProgramStage::WriteBackFailed;
            return outcome;
        }
        outcome.RetainedWritten = retained;
    }
    if (!withConfig) outcome.Stage = TProgramStage::NotWrittenBack;
    return outcome;
}

void TFirmwareProgramming::LoadNewestSnapshot(TListener& listener, TProgramOutcome& outcome) {
    if (!data_.EcuIdent->ReadFromEcu() || !data_.EcuIdent->IsAvailable()) {
        outcome.NoConfig = TNoConfig::IdentityUnreadable;
        return;
    }
    const TUnitHistory history(data_.DataFolder);
    outcome.Unit = history.UnitFolderNameOf(data_.GetEcuIdText());
    const std::vector<TSnapshotInfo> snapshots = history.Snapshots(outcome.Unit);
    if (snapshots.empty()) {
        outcome.NoConfig = TNoConfig::NoSnapshot;
        return;
    }
    outcome.Snapshot = snapshots.back();
    if (!listener.OfferSnapshot(outcome.Snapshot)) {
        outcome.NoConfig = TNoConfig::Declined;
        return;
    }
    const std::string content = history.Text(outcome.Unit, outcome.Snapshot.File);
    TIniText text(content);
    if (content.empty() || !data_.TransferItems(FromText, kGroupsAll, nullptr, &text)) {
        outcome.NoConfig = TNoConfig::SnapshotUnreadable;
        return;
    }
    outcome.WrittenBack = TWriteBack::History;
}

}  // namespace kuv
