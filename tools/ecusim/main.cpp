// kuv-ecusim: serves a simulated ECU on a pseudo-terminal until SIGINT or
// SIGTERM. When the unit is ready it prints one line,
//   kuv-ecusim: ready pty=/dev/pts/N link=<DIR>/<NAME>
// (link=- without --port-dir), which scripts wait for.
#include "tools/ecusim/EcuSim.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The handler only sets this flag. main polls it every 100 ms, so Stop follows a signal within
// about that time.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

// Printed to stdout for --help (exit 0) and to stderr after a refused option (exit 2).
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: kuv-ecusim [options]\n"
                 "  --port-dir DIR          make the port link DIR/NAME to the pseudo-terminal\n"
                 "  --name NAME             link name (default COM1; port index n is COM<n+1>)\n"
                 "  --windows-port COMn     Windows: the COM port to serve (one end of a null-modem pair)\n"
                 "  --serial TEXT           UnitSerial, up to 20 characters\n"
                 "  --fw MAJOR.MINOR        firmware version of the identity (default 2.5)\n"
                 "  --family N --program N  identity bytes 0 and 1 (default 0x30, 0x60)\n"
                 "  --four-byte-identity    answer 4 identity bytes instead of 6\n"
                 "  --boot-loader           the unit sits in its boot loader (program code 3)\n"
                 "  --boot-status N         boot loader status answer (default 0xAC)\n"
                 "  --fw-after-download MAJOR.MINOR  firmware version once a download completes\n"
                 "  --factory-after-download  a completed download starts with factory memory\n"
                 "  --pacing                every byte sent takes 10 bit times at --baud\n"
                 "  --baud N                line speed for --pacing (default 38400)\n"
                 "  --answer-delay-ms N     pause between echo and answer\n"
                 "  --restart-ms N          how long a restart keeps the unit silent (default 500)\n"
                 "  --init-request          the unit asks to be initialised (InitRequest = 1)\n"
                 "  --connect-status N      ConnectStatus value (default 0)\n"
                 "  --required-version N    RequiredToolVersion (default 257)\n"
                 "  --interface-version N   InterfaceVersion (default 257)\n");
}

// Base 0 takes decimal, hex with a 0x prefix and octal with a leading 0: "0x30" gives 48 and "010"
// gives 8. Empty text, trailing characters or a value outside a 32-bit int fail; callers then
// check their own narrower ranges.
bool ParseInt(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v < -0x7fffffffL || v > 0x7fffffffL) return false;
    out = int(v);
    return true;
}

}  // namespace

// Options are read left to right, and a repeated option overwrites the earlier value.
int main(int argc, char** argv) {
    using namespace kuv::ecusim;
    TEcuSimOptions options;
    bool initRequest = false;
    // 0x0101 is the 257 that the usage text names as the default.
    int connectStatus = 0, requiredVersion = 0x0101, interfaceVersion = 0x0101;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument, so the loop index skips over it; returns false when the
        // option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // Reads the next argument as an integer and accepts it only within lo..hi inclusive.
        auto number = [&](int& out, int lo, int hi) {
            std::string text;
            return value(text) && ParseInt(text, out) && out >= lo && out <= hi;
        };
        int n = 0;
        std::string text;
        bool ok = true;
        // Takes MAJOR.MINOR as two decimal integers, each 0 to 255: "2.5" gives 2 and 5.
        auto version = [&](int& major, int& minor) {
            return value(text) && std::sscanf(text.c_str(), "%d.%d", &major, &minor) == 2 && major >= 0 &&
                   major <= 255 && minor >= 0 && minor <= 255;
        };
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--port-dir") {
            ok = value(options.PortDir);
        } else if (arg == "--name") {
            // A name without '/' that is not "." or ".." keeps the link inside the port directory.
            ok = value(options.PortName) && !options.PortName.empty() &&
                 options.PortName.find('/') == std::string::npos && options.PortName != "." && options.PortName != "..";
        } else if (arg == "--windows-port") {
            ok = value(options.SerialPortName);
        } else if (arg == "--serial") {
            ok = value(text) && text.size() <= 20;
            // Shorter text is padded with zero bytes to exactly 20: "ABC" becomes 3 characters and
            // 17 zeros.
            options.UnitSerial.assign(text.begin(), text.end());
            options.UnitSerial.resize(20, 0);
        } else if (arg == "--fw") {
            int major = 0, minor = 0;
            ok = version(major, minor);
            // These are written even when parsing failed, but then the loop exits with code 2
            // before they are used.
            options.Identity.FwMajor = uint8_t(major);
            options.Identity.FwMinor = uint8_t(minor);
        } else if (arg == "--fw-after-download") {
            int major = 0, minor = 0;
            ok = version(major, minor);
            // Major goes in the high byte, minor in the low byte: "2.5" gives 0x0205.
            options.FirmwareAfterDownload = uint16_t(major << 8 | minor);
        } else if (arg == "--factory-after-download") {
            options.FactoryMemoryAfterDownload = true;
        } else if (arg == "--family") {
            ok = number(n, 0, 255);
            options.Identity.Family = uint8_t(n);
        } else if (arg == "--program") {
            ok = number(n, 0, 255);
            options.Identity.Program = uint8_t(n);
        } else if (arg == "--four-byte-identity") {
            options.SixByteIdentity = false;
        } else if (arg == "--boot-loader") {
            options.StartInBootLoader = true;
        } else if (arg == "--boot-status") {
            ok = number(n, 0, 255);
            options.BootStatus = uint8_t(n);
        } else if (arg == "--pacing") {
            options.Pacing = true;
        } else if (arg == "--baud") {
            ok = number(options.BaudRate, 1200, 115200);
        } else if (arg == "--answer-delay-ms") {
            ok = number(options.AnswerDelayMs, 0, 60000);
        } else if (arg == "--restart-ms") {
            ok = number(options.RestartUnresponsiveMs, 0, 60000);
        } else if (arg == "--init-request") {
            initRequest = true;
        } else if (arg == "--connect-status") {
            ok = number(connectStatus, 0, 0xFFFF);
        } else if (arg == "--required-version") {
            ok = number(requiredVersion, 0, 0xFFFF);
        } else if (arg == "--interface-version") {
            ok = number(interfaceVersion, 0, 0xFFFF);
        } else {
            ok = false;
        }
        // Every refused or unknown option ends the program here with exit code 2, so no unit is
        // started.
        if (!ok) {
            std::fprintf(stderr, "kuv-ecusim: bad option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    // A link directory given without --name links under the name of port index 0.
    if (!options.PortDir.empty() && options.PortName.empty()) options.PortName = TEcuSim::ComName(0);

    TEcuSim sim(options);
    // These are set before Start, using the command line's values or the defaults.
    sim.SetInitRequest(initRequest ? 1 : 0);
    sim.SetConnectStatus(connectStatus);
    sim.SetRequiredToolVersion(requiredVersion);
    sim.SetInterfaceVersion(interfaceVersion);

    // Installed before Start, so a signal during start-up only sets the flag, which is acted on
    // after the ready line is printed.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (!sim.Start()) {
        std::fprintf(stderr, "kuv-ecusim: cannot serve the unit: %s\n", sim.LastError().c_str());
        return 1;
    }
    const std::string link = sim.LinkPath();
    // Printed only after Start succeeded. The flush matters because standard output into a pipe is
    // block-buffered and scripts wait for this line.
    std::printf("kuv-ecusim: ready pty=%s link=%s\n", sim.SlavePath().c_str(), link.empty() ? "-" : link.c_str());
    std::fflush(stdout);
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reached once the wait loop ends on the flag.
    sim.Stop();
    return 0;
}
