// The protocol object's port scans and finders (slots 49-53): each port in
// turn is opened and its unit asked for its identity, quietly, until one
// answers as wanted; the port stays open on it.
//
// A scan of more than one port first asks every port of its range at once,
// each on a thread of its own with its own device, so that ports without a
// unit cost one answer time-out together instead of one each; then the
// ports that answered are taken in ascending order through the same steps
// as before (each announced as the port being scanned), so the
// lowest-numbered port that answers as wanted wins. The
// environment variable KUV_SEQUENTIAL_SCAN=1 keeps the port-after-port scan.
#include "ProtoKuv/KuvProtocol.h"
#include "ProtoKuv/SerialPortNames.h"

#include <algorithm>
#include <thread>

namespace kuv::proto {

namespace {
constexpr int kPortsAskedTogether = 32;  // threads and open ports at one time
}  // namespace

std::vector<int> TProtoKUV::AnsweringPorts(int first, int last) {
    std::vector<int> answering;
    for (int group = first; group <= last; group += kPortsAskedTogether) {
        const int groupLast = std::min(last, group + kPortsAskedTogether - 1);
        // Opened here, one after the other, with the object's settings;
        // failures are reported as the port-after-port scan reports them.
        std::vector<std::unique_ptr<TProtoKUV>> probes;
        for (int p = group; p <= groupLast; ++p) {
            auto probe = std::make_unique<TProtoKUV>(PortFactory(), *Clock);
            probe->Device->SetComPort(p);
            probe->Device->SetBaudRate(Device->GetBaudRate());
            probe->Device->SetDtrControl(Device->GetDtrControl());
            probe->Device->SetRtsControl(Device->GetRtsControl());
            probe->Device->SetReadInterval(Device->GetReadInterval());
            probe->AnswerTimeout = AnswerTimeout;
            probe->BusyDelay = BusyDelay;
            probe->Retries = Retries;
            probe->Buffered = Buffered;
            probe->Quiet = true;
            probe->NotifyTarget = NotifyTarget;
            probe->Programming = Programming;
            if (!probe->OpenReporting(false)) continue;
            probe->NotifyTarget = nullptr;  // the threads report nothing
            probes.push_back(std::move(probe));
        }
        std::vector<char> answered(probes.size(), 0);
        {
            std::vector<std::thread> askers;
            askers.reserve(probes.size());
            for (size_t i = 0; i < probes.size(); ++i)
                askers.emplace_back([&probes, &answered, i] {
                    TKuvIdentity identity;
                    answered[i] = probes[i]->IdentityExchange(&identity) ? 1 : 0;
                });
            for (std::thread& asker : askers) asker.join();
        }
        for (size_t i = 0; i < probes.size(); ++i)
            if (answered[i]) answering.push_back(probes[i]->Device->GetComPort());
        // The probes close their ports as they go.
    }
    return answering;
}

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
    std::vector<int> ports;
    if (first < last && PortFactory && !SequentialScanWanted()) {
        ports = AnsweringPorts(first, last);
    } else {
        for (int p = first; p <= last; ++p) ports.push_back(p);
    }
    for (const int p : ports) {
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
