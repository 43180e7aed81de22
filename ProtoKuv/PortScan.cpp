// The protocol object's port scans and finders (slots 49-53): each port in
// turn is opened and its unit asked for its identity, quietly, until one
// answers as wanted; the port stays open on it.
#include "KuvProtocol.h"

namespace kuv::proto {

bool TProtoKUV::AcceptBootLoader(bool pauseOnWait) {
    uint8_t status = 0;
    if (!StatusExchange(kCmdBootStatus, status)) return false;
    if (status == kBootStatusReady) return true;
    if (status == kBootStatusWait) {
        if (pauseOnWait) Clock->SleepMs(kBootStatusWaitMs);
        return true;
    }
    return false;
}

bool TProtoKUV::ScanRange(TKuvIdentity* identity, int first, int last, TScanMatch match) {
    // Failed questions to ports without a unit must neither repeat nor end
    // anything: the scan runs quiet.
    const bool savedQuiet = Quiet;
    Quiet = true;
    CloseDevice();
    if (first < 0 || first > last || last > kMaxPortIndex) {
        Quiet = savedQuiet;
        return false;
    }
    for (int p = first; p <= last; ++p) {
        ErrorFlags = 0;
        Device->SetComPort(p);
        if (!OpenReporting(first == last)) continue;
        if (NotifyTarget && !Programming) NotifyTarget->Send(WM_PROTO_STATUS, p, kStatusScanningPort);
        TKuvIdentity found;
        bool take = IdentityExchange(match == TScanMatch::Any ? identity : &found);
        if (take && match == TScanMatch::Identity) {
            const bool boot = found.Program == kProgramBootLoader;
            take = found.FwMinor == identity->FwMinor &&
                   (boot ? found.BootAppCode == identity->Program : found.Program == identity->Program);
            if (take) *identity = found;
        } else if (take && match == TScanMatch::AnyMode) {
            take = found.Program != kProgramBootLoader || AcceptBootLoader(true);
        }
        if (take) {
            Quiet = savedQuiet;
            return true;
        }
        CloseDevice();
    }
    Quiet = savedQuiet;
    return false;
}

bool TProtoKUV::ScanPorts(TKuvIdentity& identity, int first, int last) {
    return ScanRange(&identity, first, last, TScanMatch::Any);
}

bool TProtoKUV::ScanAllPorts(TKuvIdentity& identity) { return ScanPorts(identity, 0, kMaxPortIndex); }

bool TProtoKUV::FindDevice(TKuvIdentity& identity) {
    return ScanRange(&identity, 0, kMaxPortIndex, TScanMatch::Identity);
}

bool TProtoKUV::FindDeviceAnyMode() { return ScanRange(nullptr, 0, kMaxPortIndex, TScanMatch::AnyMode); }

bool TProtoKUV::ConnectAnyMode() {
    if (!Device->IsPortOpen() && !OpenReporting()) return false;
    TKuvIdentity identity;
    if (!IdentityExchange(&identity)) {
        CloseDevice();
        return false;
    }
    if (identity.Program != kProgramBootLoader || AcceptBootLoader(false)) return Connect();
    CloseDevice();
    return false;
}

}  // namespace kuv::proto
