// Full read and write passes of the transfer engine against the ECU
// simulator pacing its bytes at 38400 baud, each compared with its wire time:
// every request and answer byte at 10 bit times (the echo is the request's
// own bytes on the same half-duplex wire, so it adds nothing).
//
// The read pass is timed whole (connection command and every item). The
// write pass is timed from its start to the end of its last item: the
// end-of-configuration step that follows waits on purpose for the unit's
// restart, and its time is printed apart.
//
//   bench_TransferBench [repetitions] [--no-pacing]
//     repetitions: default 3, medians are shown; --no-pacing: the simulator
//     sends at pseudo-terminal speed, which shows the software's own time.
#include "KuvPlus/IoData/StreamDati.h"
#include "ProtoKuv/KuvProtocol.h"
#include "common/FileUtil.h"
#include "tests/support/SimulatedUnit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace kuv;
using Clock = std::chrono::steady_clock;
using ecusim::TEcuSim;

constexpr int kBaudRate = 38400;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

class TBenchUi final : public TUiServices {
public:
    TBenchUi() { SetUnattended(true); }
    std::string ApplicationTitle() const override { return "KUV-Plus"; }
    // The time of the last step that moved the pass on: the end of the
    // configuration also lets events run while it waits for the unit.
    void ProcessPendingEvents() override {
        if (!progress || *progress == lastProgress) return;
        lastProgress = *progress;
        lastStep = Clock::now();
    }
    void Terminate() override {}
    Clock::time_point lastStep;
    const int* progress = nullptr;  // the pass's byte count
    int lastProgress = -1;

protected:
    TMsgResult ShowMessageBox(TMsgKind, const std::string&, const std::string&, TMsgButtons,
                              TMsgResult answer) override {
        return answer;
    }
};

class TScratchFolder {
public:
    TScratchFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("kuv-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

struct TWire {
    int frames = 0;
    long requestBytes = 0;
    long answerBytes = 0;
    double Ms() const { return double(requestBytes + answerBytes) * kBitsPerByte * 1000.0 / kBaudRate; }
};

// Frames of the log up to (not including) the first restart command.
TWire WireOf(const TEcuSim& sim, bool stopAtRestart) {
    TWire wire;
    for (const auto& frame : sim.LastFrames()) {
        if (stopAtRestart && (frame.Header >> 3) == 0 && frame.Code == ecusim::kCmdRestart) break;
        ++wire.frames;
        wire.requestBytes += long(frame.Frame.size());
        wire.answerBytes += long(frame.Answer.size());
    }
    return wire;
}

// How long the simulator takes to echo `count` bytes, against their wire
// time: the simulator's own pacing accuracy on this machine. The bytes are
// the start of an over-long frame that never completes, so the unit echoes
// them and answers nothing (it drops the frame after its gap time).
double EchoRatio(TProtoKuv& protocol, int count) {
    std::vector<uint8_t> frame(size_t(count), 0x55);
    frame[0] = 0x07;  // group 0, extended length
    frame[1] = 0x00;
    frame[2] = 0xFF;  // 254 payload bytes announced
    std::vector<uint8_t> echo(frame.size());
    const auto t0 = Clock::now();
    if (!protocol.WriteBytes(frame.data(), count) || !protocol.ReadBytes(echo.data(), count, 1000)) return 0;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the unit drops the frame
    return ms / (double(count) * kBitsPerByte * 1000.0 / kBaudRate);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 3;
    bool pacing = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-pacing") pacing = false;
        else repetitions = std::max(1, std::atoi(argv[i]));
    }
    TScratchFolder ports, program, documents;
    setenv("KUV_PORT_DIR", ports.Path().c_str(), 1);

    ecusim::TEcuSimOptions options;
    options.Pacing = pacing;
    options.BaudRate = kBaudRate;
    options.FrameLogSize = 4096;
    const auto unit = kuv::test::StartUnitOnPort(ports.Path(), "COM1", options);
    TEcuSim& sim = *unit;
    if (!sim.IsRunning()) {
        std::fprintf(stderr, "simulator: %s\n", sim.LastError().c_str());
        return 1;
    }
    // The most traffic a unit can ask for: every row of both limited tables.
    std::vector<int> canOptions = sim.Values(47);
    canOptions[2] = 20;
    canOptions[5] = 252;
    sim.SetValues(47, canOptions);

    WriteWholeFileAtomic(JoinPath(program.Path(), "Languages.ini"), "[MainStrings]\n");
    TBenchUi ui;
    proto::TProtoKUV protocol;
    TStreamDatiSetup setup;
    setup.programFolder = program.Path() + "/";
    const std::string docs = documents.Path();
    setup.documentsFolder = [docs] { return std::optional<std::string>(docs); };
    setup.protocolObject = &protocol;
    TStreamDati data(ui, setup);
    data.LoadDataMessages();
    ui.progress = &data.ProgressPos;

    TKuvIdentity identity;
    if (!protocol.ScanPorts(identity, 0, 0) || !protocol.ConnectAnyMode()) {
        std::fprintf(stderr, "no unit on the simulator's port\n");
        return 1;
    }

    std::vector<double> echoRatios;
    for (int i = 0; i < 3; ++i) echoRatios.push_back(EchoRatio(protocol, 200));
    const double echoRatio = Median(echoRatios);

    std::vector<double> readRatios, writeRatios, readMs, writeMs, endMs;
    TWire readWire, writeWire;
    for (int i = 0; i < repetitions; ++i) {
        sim.ClearLog();
        const auto r0 = Clock::now();
        if (!data.TransferItems(FromEcu, kGroupsAll, nullptr, nullptr)) return 1;
        const double read = Ms(Clock::now() - r0);
        readWire = WireOf(sim, false);
        readMs.push_back(read);
        readRatios.push_back(read / readWire.Ms());

        sim.ClearLog();
        const auto w0 = Clock::now();
        if (!data.TransferItems(ToEcu, kGroupsAll, nullptr, nullptr)) return 1;
        const auto w1 = Clock::now();
        const double write = Ms(ui.lastStep - w0);
        writeWire = WireOf(sim, true);
        writeMs.push_back(write);
        writeRatios.push_back(write / writeWire.Ms());
        endMs.push_back(Ms(w1 - ui.lastStep));
    }
    if (sim.BadChecksumCount() != 0) std::printf("note: the unit saw %d damaged frames\n", sim.BadChecksumCount());

    std::printf("transfer passes at %d baud%s, %d repetition(s), medians\n", kBaudRate,
                pacing ? "" : " (simulator not pacing)", repetitions);
    std::printf("  read  pass: %4d frames, %5ld request + %5ld answer bytes, wire %7.1f ms, took %7.1f ms, ratio %.3f\n",
                readWire.frames, readWire.requestBytes, readWire.answerBytes, readWire.Ms(), Median(readMs),
                Median(readRatios));
    std::printf("  write pass: %4d frames, %5ld request + %5ld answer bytes, wire %7.1f ms, took %7.1f ms, ratio %.3f\n",
                writeWire.frames, writeWire.requestBytes, writeWire.answerBytes, writeWire.Ms(), Median(writeMs),
                Median(writeRatios));
    std::printf("  end of configuration after the write pass (restart, wait, reconnect): %.1f ms\n", Median(endMs));
    std::printf("  simulator's echo of 200 bytes: ratio %.3f to their wire time (its pacing accuracy here)\n",
                echoRatio);
    if (pacing && echoRatio > 0)
        std::printf("  over the simulator's own byte time: read %.3f, write %.3f\n", Median(readRatios) / echoRatio,
                    Median(writeRatios) / echoRatio);
    std::printf("  goal: ratio within 1.05\n");
    return 0;
}
