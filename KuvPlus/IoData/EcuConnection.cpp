/*
 * Brings a unit online and watches it. Connect scans the ports and checks the unit through
 * CheckUnit, then honours a pending init request with a restart. It then loads every item from the
 * text and then from the unit, keeps the retained blocks and records the unit and the port.
 * Reconnect repeats only the identity and unit checks. Watch re-reads the serial and, when that
 * fails, retries the link for a time window.
 */
#include "KuvPlus/IoData/EcuConnection.h"

#include "KuvPlus/IoData/StreamDati.h"
#include "common/IniText.h"

#include <cstdio>

namespace kuv {

std::string ConnectCodeSuffix(TConnectCode code) {
    const int n = static_cast<int>(code);
    // Only codes 1 to 13 get a suffix; for example, 5 gives a new line and "(ERR.CODE: C05)". Any
    // other value gives an empty text.
    if (n < 1 || n > 13) return {};
    char buf[24];
    std::snprintf(buf, sizeof buf, "\n(ERR.CODE: C%02d)", n);
    return buf;
}

std::string TEcuConnection::FirmwareText() const {
    return " FW: " + FirmwareVersion();
}

std::string TEcuConnection::FirmwareVersion() const {
    return std::to_string(identity_.FwMajor) + "." + std::to_string(identity_.FwMinor);
}

TConnectCode TEcuConnection::Connect(int firstPort, int lastPort, TListener& listener) {
    TProtoKuv& proto = *data_.Proto;
    if (!proto.ScanPorts(identity_, firstPort, lastPort)) return TConnectCode::NoUnit;
    if (!proto.ConnectAnyMode()) return TConnectCode::ConnectFailed;
    if (const TConnectCode code = CheckUnit(listener); code != TConnectCode::Ok) return code;
    // CheckUnit has just read unitSerial_, so retained blocks from an earlier connection survive
    // only for the same unit.
    if (retained_.Serial != unitSerial_) retained_ = {};  // another unit

    listener.Initialising();
    int initRequest = 0;
    if (!proto.ReadItem(kDescInitRequest, &initRequest)) initRequest = 0;
    // An unreadable request counts as none. With bit 0 set, the flag is cleared first, then the
    // restart runs and the link is reopened, and each of these steps has its own failure code.
    if (initRequest & 1) {
        if (!proto.WriteItem(kDescInitRequest, 0)) return TConnectCode::InitClearFailed;
        uint8_t restart[kRestartAnswerBytes] = {0};
        int length = 1;
        if (!proto.ExecuteCommand(kCmdRestart, restart, &length, kRestartAnswerBytes))
            return TConnectCode::RestartFailed;
        if (!proto.Connect()) return TConnectCode::ReconnectFailed;
    }

    // Items take the text's values first and then the unit's; only a failure of the unit transfer
    // aborts.
    data_.TransferItems(FromText, kGroupsAll, nullptr, nullptr);
    listener.LoadingData();
    if (!data_.TransferItems(FromEcu, kGroupsAll, listener.ProgressBar(), nullptr))
        return TConnectCode::Transfer;

    KeepRetained();
    data_.UnitFirmware = FirmwareVersion();
    // What the support file names as the last unit seen.
    char identity[3 * sizeof identity_ + 1] = {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&identity_);
    // Each identity byte becomes two hex digits and a blank, the last byte without the blank, so
    // bytes 01 AB give "01 AB". The terminator of each write is overwritten by the next pair.
    for (size_t i = 0; i < sizeof identity_; ++i)
        std::snprintf(identity + 3 * i, 4, i + 1 < sizeof identity_ ? "%02X " : "%02X", bytes[i]);
    data_.LastUnit = {data_.GetEcuIdText(), data_.UnitFirmware, data_.GetConfigName(), identity};
    // The port is saved only after every step above has succeeded.
    TIniFile settings(data_.SettingsPath());
    settings.WriteInteger("Settings", "ComPort", proto.GetComPort());
    return TConnectCode::Ok;
}

void TEcuConnection::KeepRetained() {
    // A block the unit refused holds the program's defaults, not the unit's.
    if (!data_.RetainedBlockA->IsAvailable() || !data_.RetainedBlockB->IsAvailable()) {
        retained_ = {};
        return;
    }
    // Both blocks are kept together with the serial they came from, or neither is kept.
    retained_ = {true, unitSerial_, data_.RetainedBlockA->GetValues(), data_.RetainedBlockB->GetValues()};
}

TConnectCode TEcuConnection::CheckUnit(TListener& listener) {
    TProtoKuv& proto = *data_.Proto;
    if (identity_.Program != kProgramApplication) return TConnectCode::NotApplication;
    if (identity_.Family != kFamilyKuv40) return TConnectCode::OtherFamily;

    int status = 0;
    if (!proto.ReadItem(kDescConnectStatus, &status)) return TConnectCode::StatusUnreadable;
    if (status != 0) return TConnectCode::StatusNotZero;
    if (!proto.ReadItem(kDescUnitSerial, unitSerial_.data())) return TConnectCode::SerialUnreadable;

    int requiredVersion = 0, interfaceVersion = 0;
    // Unreadable versions count as 0 and pass. A required version above the supported one refuses
    // the unit, while a newer interface only warns.
    if (!proto.ReadItem(kDescRequiredToolVersion, &requiredVersion)) requiredVersion = 0;
    if (!proto.ReadItem(kDescInterfaceVersion, &interfaceVersion)) interfaceVersion = 0;
    if (requiredVersion > kSupportedVersion) return TConnectCode::ToolTooOld;
    if (interfaceVersion > kSupportedVersion) listener.InterfaceWarning();
    return TConnectCode::Ok;
}

TConnectCode TEcuConnection::Reconnect(TListener& listener) {
    TProtoKuv& proto = *data_.Proto;
    if (!proto.ReadIdentity(identity_)) return TConnectCode::NoUnit;
    if (!proto.ConnectAnyMode()) return TConnectCode::ConnectFailed;
    return CheckUnit(listener);
}

TConnectCode TEcuConnection::Watch() {
    TProtoKuv& proto = *data_.Proto;
    if (!proto.IsConnected()) return TConnectCode::Ok;
    const TUnitSerial previous = unitSerial_;
    if (!proto.ReadItem(kDescUnitSerial, unitSerial_.data())) {
        bool reconnected = false;
        proto.SuspendAutoDisconnect();
        TClock& clock = data_.Clock();
        const int64_t start = clock.NowMs();
        // The first Connect is tried at once and later ones after a pause, until
        // kReconnectWindowMs has passed since the failed read. Auto-disconnect stays suspended
        // throughout.
        for (bool first = true;; first = false) {
            if (!first) {
                if (clock.NowMs() - start >= kReconnectWindowMs) break;
                clock.SleepMs(kReconnectPauseMs);
            }
            if (proto.Connect()) {
                reconnected = true;
                proto.ResumeAutoDisconnect();
                proto.ReadItem(kDescUnitSerial, unitSerial_.data());
                break;
            }
        }
        proto.ResumeAutoDisconnect();
        if (!reconnected) return TConnectCode::UnitLost;
    }
    // A serial that differs from the one before, including one read after a reconnect, reports a
    // swapped unit.
    return unitSerial_ == previous ? TConnectCode::Ok : TConnectCode::UnitSwapped;
}

}  // namespace kuv
