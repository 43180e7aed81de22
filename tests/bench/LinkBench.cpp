// Link speed against the ECU simulator pacing at wire speed (38400 baud,
// 10 bit times per byte). The echo of a request shares the wire with the
// request itself, so an exchange's wire time is (request bytes + answer
// bytes) x 10 bit times; the ratio measured / wire time shows what the
// library adds (goal: within 1.05). Also the time of a port scan over eight
// pseudo-terminals with the unit on the last: asking the ports at once (goal:
// under 1,500 ms) and one after the other (KUV_SEQUENTIAL_SCAN=1).
//
// The simulator's pacing is itself slower than the wire (every byte waits
// for a timer), so the bench also measures a floor: the same request
// written and its echo and answer read in one call each through the raw
// device operations, the least any client can do. "vs floor" is the share
// the link layer adds on top of that.
//
// usage: bench_LinkBench [exchanges]   (default 200)
#include "ProtoKuv/KuvProtocol.h"
#include "tests/support/SimulatedUnit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kuv;
using kuv::ecusim::TEcuSim;
using kuv::ecusim::TEcuSimOptions;
using kuv::ecusim::TSimMatch;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 38400;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr int kScanPorts = 8;
constexpr double kScanGoalMs = 1500;
constexpr int kAnswerTimeoutMs = 1200;  // the main program's setting
constexpr uint8_t kCounterCode = 27;    // a word vector of the simulated unit
constexpr int kArrayWords = 16;

double WireMs(int bytes) { return 1000.0 * bytes * kBitsPerByte / kBaud; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::unique_ptr<TEcuSim> StartSim(const std::string& dir, int portIndex) {
    TEcuSimOptions options;
    options.Pacing = true;
    options.BaudRate = kBaud;
    auto sim = kuv::test::StartUnitOnPort(dir, TEcuSim::ComName(portIndex), options);
    if (!sim->IsRunning()) {
        std::fprintf(stderr, "simulator: %s\n", sim->LastError().c_str());
        std::exit(1);
    }
    return sim;
}

std::unique_ptr<proto::TProtoKUV> NewProto(int portIndex) {
    auto p = std::make_unique<proto::TProtoKUV>();
    p->SetAnswerTimeout(kAnswerTimeoutMs);
    p->SetComPort(portIndex);
    p->SetBaudRate(kBaud);
    p->SetRtsControl(1);
    p->SetDtrControl(0);
    return p;
}

// One request written and `replyBytes` (echo + answer) read back with one
// raw read: what the simulated line costs without any link logic.
double FloorMs(proto::TProtoKUV& p, const std::vector<uint8_t>& request, int replyBytes, int n) {
    std::vector<uint8_t> reply(static_cast<size_t>(replyBytes));
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (!p.WriteBytes(request.data(), int(request.size())) || !p.ReadBytes(reply.data(), replyBytes, 0)) {
            std::fprintf(stderr, "raw exchange failed\n");
            std::exit(1);
        }
    }
    return Ms(Clock::now() - start) / n;
}

void Report(const char* what, int n, Clock::duration took, int wireBytes, double floorMs) {
    const double each = Ms(took) / n;
    const double wire = WireMs(wireBytes);
    std::printf("%-20s n=%d  %.3f ms each  wire %.3f ms (%d bytes)  ratio %.3f  | floor %.3f ms (%.3f x wire)  vs floor %.3f\n",
                what, n, each, wire, wireBytes, each / wire, floorMs, floorMs / wire, each / floorMs);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("kuv-linkbench-" + std::to_string(std::random_device {}()))).string();
    std::filesystem::create_directories(dir);
    setenv("KUV_PORT_DIR", dir.c_str(), 1);

    {
        auto sim = StartSim(dir, 0);
        auto p = NewProto(0);
        if (!p->Connect()) {
            std::fprintf(stderr, "connect failed, flags 0x%X\n", unsigned(p->GetErrorFlags()));
            return 1;
        }

        // Identity: request 00 02 cs (3), answer 53 06 + 6 bytes + cs (9).
        TKuvIdentity id;
        auto start = Clock::now();
        for (int i = 0; i < n; ++i)
            if (!p->ReadIdentity(id)) return std::fprintf(stderr, "identity failed\n"), 1;
        const auto identityTook = Clock::now() - start;
        Report("identity exchange", n, identityTook, 3 + 9, FloorMs(*p, {0x00, 0x02, 0x02}, 3 + 9, n));

        // 16-word array read: request 28 code cs (3), answer 53 20 + 32 bytes + cs (35).
        std::vector<uint8_t> answer {0x53, uint8_t(2 * kArrayWords)};
        for (int i = 0; i < 2 * kArrayWords; ++i) answer.push_back(uint8_t(i));
        uint8_t sum = 0;
        for (uint8_t b : answer) sum = uint8_t(sum + b);
        answer.push_back(sum);
        sim->AnswerRaw(TSimMatch::Item(kCounterCode), answer, -1);
        const int32_t d = MakeDescriptor(kCounterCode, true, true, false, kArrayWords);
        int values[kArrayWords];
        start = Clock::now();
        for (int i = 0; i < n; ++i)
            if (!p->ReadItem(d, values)) return std::fprintf(stderr, "array read failed\n"), 1;
        const auto arrayTook = Clock::now() - start;
        const uint8_t request[] = {0x28, kCounterCode, uint8_t(0x28 + kCounterCode)};
        Report("16-word array read", n, arrayTook, 3 + int(answer.size()),
               FloorMs(*p, {request, request + 3}, 3 + int(answer.size()), n));
        sim->ClearFaults();
        p->Disconnect();
    }

    {
        // Seven lines that echo but never answer, the unit on the eighth.
        std::vector<std::unique_ptr<TEcuSim>> sims;
        for (int i = 0; i < kScanPorts; ++i) {
            sims.push_back(StartSim(dir, i));
            if (i < kScanPorts - 1) sims.back()->Silence(TSimMatch::AnyRequest());
        }
        // Each silent line costs its identity question: the first answer
        // byte waits t/2 + the answer time-out.
        const double bound = (kScanPorts - 1) * (proto::kDefaultReadIntervalMs / 2.0 + kAnswerTimeoutMs);
        for (const bool sequential : {false, true}) {
            if (sequential) setenv(kSequentialScanVariable, "1", 1);
            auto p = NewProto(0);
            TKuvIdentity id;
            const auto start = Clock::now();
            const bool found = p->ScanAllPorts(id);
            const double took = Ms(Clock::now() - start);
            std::printf("scan of %d ports (%s), unit on COM%d: %s on COM%d in %.0f ms%s\n", kScanPorts,
                        sequential ? "one after the other" : "asked at once", kScanPorts,
                        found ? "found" : "NOT found", p->GetComPort() + 1, took,
                        sequential ? "" : took < kScanGoalMs ? " (goal: under 1500 ms)" : " (over the goal of 1500 ms)");
            if (sequential) std::printf("  (time-outs alone, one after the other: %.0f ms)\n", bound);
            unsetenv(kSequentialScanVariable);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
