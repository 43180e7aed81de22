// Firmware download speed against the ECU simulator pacing at wire speed
// (38400 baud, 10 bit times per byte). A record's wire time is its bytes
// ('S', type digit, the record's bytes) plus the two acknowledgement bytes;
// the echo shares the wire with the record. The record phase (first record
// to last acknowledgement) as a ratio to that wire time shows what the
// library adds (goal: within 1.05). Then the whole reprogramming of a
// connected unit, as the window runs it, phase by phase, with the fixed
// waits it contains.
//
// The simulator's pacing is itself slower than the wire (every burst waits
// for a timer), so the bench also measures a floor: the same records written
// and their echo and acknowledgement read in one call each through the raw
// device operations, the least any client can do on this line. "vs floor"
// is the share the download adds on top of that.
//
// First, `firmware pack` on large programs (4 and 16 MiB of S-records read,
// packed, enciphered and written): the time and the memory it takes, which
// grows in step with the program (about a second for 16 MiB is the goal).
//
// usage: bench_FirmwareBench [KiB]   (default 64; 32-byte records)
#include "KuvPlus/IoData/EcuConnection.h"
#include "KuvPlus/IoData/FirmwareProgramming.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/files/FirmwareImage.h"
#include "ProtoKuv/KuvProtocol.h"
#include "common/FileUtil.h"
#include "tests/support/PeakResident.h"
#include "tests/support/SimulatedUnit.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace kuv;
using kuv::ecusim::TEcuSim;
using kuv::ecusim::TEcuSimOptions;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 38400;
constexpr int kBitsPerByte = 10;
constexpr size_t kRecordBytes = 32;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class TQuietUi final : public TUiServices {
public:
    TQuietUi() { SetUnattended(true); }
    std::string ApplicationTitle() const override { return "bench"; }
    void ProcessPendingEvents() override {}
    void Terminate() override {}

protected:
    TMsgResult ShowMessageBox(TMsgKind, const std::string&, const std::string& text, TMsgButtons,
                              TMsgResult answer) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return answer;
    }
};

// The times of the sequence's steps, and of the download's first and last
// progress notices.
struct TTimes final : TFirmwareProgramming::TListener, TNotifyTarget {
    TEcuConnection* connection = nullptr;
    Clock::time_point programming, firstRecord, lastRecord, reconnecting, writing;
    TConnectCode ConnectUnit() override { return TConnectCode::Ok; }
    void Programming() override { programming = Clock::now(); }
    TNotifyTarget* Notifications() override { return this; }
    void Reconnecting() override { reconnecting = Clock::now(); }
    void WritingConfiguration() override { writing = Clock::now(); }
    void Post(uint32_t, intptr_t, intptr_t) override {}
    intptr_t Send(uint32_t message, intptr_t wParam, intptr_t) override {
        if (message != WM_PROTO_PROGRESS) return 0;
        (wParam == 0 ? firstRecord : lastRecord) = Clock::now();
        return 0;
    }
};

// What `kuv-tool firmware pack` does with a program text of `mib` MiB in
// `dir`: read, parse, build the image text, encipher and write it.
void PackBench(const std::string& dir, size_t mib) {
    const std::string in = dir + "/pack.s19", out = dir + "/pack.m40";
    constexpr uint32_t kBase = 0x01000000;  // S3 records, as a large program's
    {
        std::vector<uint8_t> bytes(mib << 20);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 29 + 11);
        TProgramMemory program;
        program.Store(kBase, bytes);
        std::string text;
        AppendSRecordLines(text, program, kBase, kRecordBytes, "\r\n");
        if (!WriteWholeFileAtomic(in, text)) return;
    }
    const bool measured = test::ResetPeakResident();
    const long before = test::PeakResidentKb();
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    std::string input;
    TProgramMemory memory;
    uint32_t entry = 0;
    std::string error;
    TFirmwareDescriptor d;
    d.Family = kFamilyKuv40;
    d.Model = kProgramApplication;
    d.SubModels = 0xF8;
    d.Version = 0x0101;
    if (!ReadWholeFile(in, input, kMaxFirmwareFileBytes) || !ReadProgramText(input, memory, entry, error)) {
        std::fprintf(stderr, "pack: %s\n", error.c_str());
        return;
    }
    const size_t textBytes = input.size();
    input = {};
    const auto parsed = Clock::now();
    const std::string image = BuildFirmwareText(memory, entry, d, "BENCH");
    const auto built = Clock::now();
    if (!SaveFirmwareImage(image, out)) return;
    const double ms = Ms(Clock::now() - start);
    const double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const long peakKb = test::PeakResidentKb() - before;
    std::printf("firmware pack of a %zu MiB program (%.1f MiB of S-records): %.0f ms (processor %.0f ms)", mib,
                double(textBytes) / (1 << 20), ms, cpuMs);
    if (measured && before > 0)
        std::printf(", memory +%.1f MiB (%.1f bytes per program byte)", double(peakKb) / 1024,
                    double(peakKb) * 1024 / double(mib << 20));
    std::printf("\n  read and parsed %.0f ms, image text built %.0f ms, enciphered and written %.0f ms\n",
                Ms(parsed - start), Ms(built - parsed), Ms(Clock::now() - built));
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t kib = argc > 1 ? size_t(std::atoi(argv[1])) : 64;
    {
        const std::string dir = (std::filesystem::temp_directory_path() /
                                 ("kuv-fwpack-" + std::to_string(std::random_device {}()))).string();
        std::filesystem::create_directories(dir);
        for (const size_t mib : {size_t(4), size_t(16)}) PackBench(dir, mib);
        std::filesystem::remove_all(dir);
    }
    TProgramMemory memory;
    for (size_t i = 0; i < kib * 1024; ++i) memory.Store(uint32_t(0x8000 + i), uint8_t(i * 29 + 11));
    TFirmwareDescriptor d;
    d.Family = kFamilyKuv40;
    d.Model = kProgramApplication;
    d.SubModels = 0xF8;
    d.Version = 0x0101;
    const std::string text = BuildFirmwareText(memory, 0x8000, d, "BENCH", kRecordBytes);

    // The record frames (every line after the header records) and their
    // wire time.
    double wireMs = 0;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t start = 0; start < text.size();) {
        const size_t cr = text.find('\r', start);
        const std::string_view line(text.data() + start, cr - start);
        start = cr + 2;
        if (line[1] == '0') continue;
        std::vector<uint8_t> frame {uint8_t(line[0]), uint8_t(line[1])};
        for (size_t i = 2; i + 1 < line.size(); i += 2) frame.push_back(uint8_t(std::stoi(std::string(line.substr(i, 2)), nullptr, 16)));
        frames.push_back(frame);
        wireMs += 1000.0 * double(frame.size() + 2) * kBitsPerByte / kBaud;
    }
    const int records = int(frames.size());

    const std::string dir = (std::filesystem::temp_directory_path() / ("kuv-fwbench-" + std::to_string(std::random_device {}()))).string();
    std::filesystem::create_directories(dir);
    const std::string image = dir + "/bench.m40";
    if (!SaveFirmwareImage(text, image)) return 1;
    setenv("KUV_PORT_DIR", dir.c_str(), 1);

    TEcuSimOptions options;
    options.Pacing = true;
    options.FrameGapMs = 1000;  // the floor writes a record in one piece: no gap to fear
    options.BaudRate = kBaud;
    const auto unit = kuv::test::StartUnitOnPort(dir, TEcuSim::ComName(0), options);
    TEcuSim& sim = *unit;
    if (!sim.IsRunning()) {
        std::fprintf(stderr, "simulator: %s\n", sim.LastError().c_str());
        return 1;
    }
    proto::TProtoKUV proto;
    TQuietUi ui;
    TStreamDatiSetup setup;
    setup.protocolObject = &proto;
    setup.programFolder = dir + "/";
    setup.documentsFolder = [dir] { return std::optional<std::string>(dir); };
    TStreamDati data(ui, setup);
    TEcuConnection connection(data);
    TTimes times;
    if (connection.Connect(0, 0, times) != TConnectCode::Ok) {
        std::fprintf(stderr, "no unit\n");
        return 1;
    }
    TFirmwareProgramming programming(data, connection);
    programming.SetPortRange(0, 0);
    const auto start = Clock::now();
    const TProgramOutcome outcome = programming.Run(image, times);
    const auto end = Clock::now();
    if (outcome.Stage != TProgramStage::Done) {
        std::fprintf(stderr, "reprogramming failed: %s\n", outcome.Code.c_str());
        return 1;
    }

    // The floor: erase, handshake and the same records through raw writes
    // and reads, echo and answer in one read each.
    data.Proto->Disconnect();
    sim.EnterBootLoader();
    proto.SetComPort(0);
    auto exchange = [&proto](const std::vector<uint8_t>& out, int replyBytes) {
        std::vector<uint8_t> reply(static_cast<size_t>(replyBytes));
        return proto.WriteBytes(out.data(), int(out.size())) && proto.ReadBytes(reply.data(), replyBytes, 8000);
    };
    if (!proto.OpenPort() || !exchange({0x00, 0x09, 0x09}, 3 + 4) || !exchange({0x93, 0x93}, 2 + 2)) {
        std::fprintf(stderr, "raw erase or handshake failed\n");
        return 1;
    }
    const auto floorStart = Clock::now();
    for (const auto& frame : frames)
        if (!exchange(frame, int(frame.size()) + 2)) {
            std::fprintf(stderr, "raw record failed\n");
            return 1;
        }
    const double floorMs = Ms(Clock::now() - floorStart);
    proto.ClosePort();
    std::filesystem::remove_all(dir);

    const double recordMs = Ms(times.lastRecord - times.firstRecord);
    std::printf("image: %zu KiB in %d records of %zu bytes (%zu characters of text)\n", kib, records, kRecordBytes,
                text.size());
    std::printf("record phase: %.0f ms, wire time %.0f ms at %d baud: ratio %.3f (goal: within 1.05)\n", recordMs,
                wireMs, kBaud, recordMs / wireMs);
    std::printf("floor (raw writes and reads on the simulated line): %.0f ms, ratio %.3f to the wire; "
                "record phase vs floor %.3f\n",
                floorMs, floorMs / wireMs, recordMs / floorMs);
    std::printf("whole reprogramming of a connected unit: %.0f ms\n", Ms(end - start));
    std::printf("  retained blocks, image read and checked:  %6.0f ms\n", Ms(times.programming - start));
    std::printf("  boot loader entry, erase, handshake:      %6.0f ms (fixed: %d ms pause after the boot request;\n"
                "                                                    the simulated unit restarts in %d ms)\n",
                Ms(times.firstRecord - times.programming), proto::kBootEntryPauseMs, options.BootEntryMs);
    std::printf("  records:                                  %6.0f ms\n", recordMs);
    std::printf("  end of download to reconnection:          %6.0f ms (fixed: %d ms settling; the closing disconnect\n"
                "                                                    request waits out the %d ms answer time-out\n"
                "                                                    while the unit starts its new application)\n",
                Ms(times.reconnecting - times.lastRecord), TFirmwareProgramming::kSettleMs,
                TFirmwareProgramming::kDownloadAnswerTimeoutMs);
    std::printf("  reconnection:                             %6.0f ms (fixed: %d ms settling)\n",
                Ms(times.writing - times.reconnecting), TFirmwareProgramming::kSettleMs);
    std::printf("  configuration written back:               %6.0f ms (the unit's restart at the end: %d ms)\n",
                Ms(end - times.writing), options.RestartUnresponsiveMs);
    return 0;
}
