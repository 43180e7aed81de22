#include "IoData/FirmwareProgramming.h"

#include "IoData/StreamDati.h"
#include "IoData/UnitHistory.h"
#include "files/FirmwareImage.h"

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
        return TProgramOutcome {TProgramStage::Refused, std::move(code), 0, TConnectCode::Ok};
    };

    bool retainedRead = false;
    TKuvIdentity identity;
    if (proto.IsConnected()) {
        if (!data_.RetainedBlockA->ReadFromEcu()) return refuse("P07");
        if (!data_.RetainedBlockB->ReadFromEcu()) return refuse("P06");
        retainedRead = true;
        identity = connection_.Identity();
    } else {
        if (!proto.ScanPorts(identity, firstPort_, lastPort_)) return refuse("P01");
        if (identity.Family != kFamilyKuv40) return refuse("P05");
        if (identity.Program == kProgramBootLoader) {
            if (identity.BootAppCode != kProgramApplication) return refuse("P04");
        } else if (identity.Program != kProgramApplication) {
            return refuse("P03");
        } else {
            listener.ConnectUnit();
            // A connection loads everything, the retained blocks included.
            retainedRead = proto.IsConnected();
            if (retainedRead) identity = connection_.Identity();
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
    block.clear();
    proto.SetAnswerTimeout(answerTimeout);
    if (result != 0) return {TProgramStage::DownloadFailed, DownloadCode(result), result, TConnectCode::Ok};

    listener.Reconnecting();
    data_.Pause(kSettleMs);
    if (const TConnectCode code = connection_.Reconnect(listener); code != TConnectCode::Ok)
        return {TProgramStage::ReconnectFailed, {}, 0, code};

    listener.WritingConfiguration();
    if (config) data_.TransferItems(FromText, kGroupsAll, nullptr, config);
    if (!data_.TransferItems(ToEcu, retainedRead ? kGroupsEverything : kGroupsAll, listener.ProgressBar(), nullptr))
        return {TProgramStage::WriteBackFailed, {}, 0, TConnectCode::Ok};
    data_.UnitFirmware = connection_.FirmwareVersion();
    return {};
}

}  // namespace kuv
