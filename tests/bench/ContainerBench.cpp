// Time and peak memory of saving and loading a full configuration text as a
// container, beside xz doing the same LZMA compression of the same text.
//
//   bench_ContainerBench [ROUNDS]     (default 20)
//
// Peak memory is the process's resident high-water mark (VmHWM), reset
// before each phase through /proc/self/clear_refs where the kernel allows it.
#include "KuvPlus/files/CipherContainer.h"
#include "common/FileUtil.h"
#include "common/PackedBlock.h"
#include "tests/support/PeakResident.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// 3668 element values in "Default", sixteen to a row, the way the data
// items write them.
std::string FullConfigText() {
    // Builds the same text on every run, because the generator starts from a fixed value; 3668
    // values at sixteen per row make 230 rows, the last holding 4 values.
    constexpr int kValues = 3668;
    constexpr int kPerRow = 16;
    std::string text = "[Default]\r\n";
    unsigned x = 2024;
    char buf[16];
    for (int v = 0, row = 0; v < kValues; ++row) {
        // The row number is split into a group and an index: row 0 gives "PAR10R00=", row 32 gives
        // "PAR11R00=" and the last row, 229, gives "PAR17R05=".
        std::snprintf(buf, sizeof buf, "PAR%02XR%02X=", 0x10 + row / 32, row % 32);
        text += buf;
        for (int i = 0; i < kPerRow && v < kValues; ++i, ++v) {
            x = x * 1103515245u + 12345u;
            // Mostly small settings and zeros, some full 16-bit values.
            const unsigned value = (x >> 16) % 4 == 0 ? (x >> 8) & 0xFFFF : (x >> 20) % 16;
            // The first value of a row has no separator and each later value is prefixed with "_",
            // so a row reads like "PAR10R00=0003_0000_...".
            std::snprintf(buf, sizeof buf, i ? "_%04X" : "%04X", value);
            text += buf;
        }
        text += "\r\n";
    }
    // The extra line break leaves a blank line after the section.
    return text + "\r\n";
}

// Gives the mean per round: for example, 400 ms over 20 rounds gives 20 ms.
double MsPerRound(Clock::duration d, int rounds) {
    return std::chrono::duration<double, std::milli>(d).count() / rounds;
}

// Mean wall time of a shell command line over `rounds` runs; -1 on failure.
double TimeCommandMs(const std::string& command, int rounds) {
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return MsPerRound(Clock::now() - t0, rounds);
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric, zero or negative argument gives 0 or less from atoi, which is raised to one
    // round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string text = FullConfigText();
    const auto dir = std::filesystem::temp_directory_path() / ("kuv-bench-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "full.c40").string();
    const std::string textFile = (dir / "full.ini").string();
    // The text is written to a file so that the xz commands below can read the same bytes.
    kuv::WriteWholeFileAtomic(textFile, text);

    std::printf("configuration text: %zu bytes, %d rounds\n", text.size(), rounds);
    std::printf("peak RSS at start: %ld KiB\n", kuv::test::PeakResidentKb());

    // Only the first reset's result is kept; the load report uses it to say whether its peak also
    // includes the save phase.
    const bool canReset = kuv::test::ResetPeakResident();
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!kuv::SaveCipherFile(text, file)) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
    const double saveMs = MsPerRound(Clock::now() - t0, rounds);
    const long savePeak = kuv::test::PeakResidentKb();

    std::string block;
    t0 = Clock::now();
    // Packs without enciphering or writing, so the time shows the compression's share of the save;
    // the size of the last packed block is printed.
    for (int i = 0; i < rounds; ++i) kuv::LzmaPack(text, block);
    const double packMs = MsPerRound(Clock::now() - t0, rounds);
    std::printf("save  (pack + encipher + write): %8.2f ms  peak RSS %ld KiB  file %ju bytes (packed block %zu)\n",
                saveMs, savePeak, std::uintmax_t(std::filesystem::file_size(file)), block.size());
    std::printf("  of which pack alone:           %8.2f ms\n", packMs);

    kuv::test::ResetPeakResident();
    t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (kuv::LoadCipherFile(file) != text) {
            std::fprintf(stderr, "load failed\n");
            return 1;
        }
    const double loadMs = MsPerRound(Clock::now() - t0, rounds);
    std::printf("load  (read + decipher + unpack):  %8.2f ms  peak RSS %ld KiB%s\n", loadMs, kuv::test::PeakResidentKb(),
                canReset ? "" : "  (high-water mark could not be reset: includes the save)");

    // The shell returns 0 only when xz is found on the path.
    if (std::system("command -v xz >/dev/null 2>&1") == 0) {
        const std::string lzmaFile = (dir / "full.lzma").string();
        const std::string options = "--format=lzma --lzma1=preset=5,dict=16MiB,lc=3,lp=0,pb=2,nice=32 --threads=1";
        // The paths are single-quoted for the shell, and the output goes to a file whose size is
        // printed.
        const std::string pack = "xz " + options + " -c '" + textFile + "' > '" + lzmaFile + "'";
        const std::string unpack = "xz --format=lzma -dc '" + lzmaFile + "' > /dev/null";
        // Packing runs first because the unpack command reads the file it writes.
        const double xzPackMs = TimeCommandMs(pack, rounds);
        const double xzUnpackMs = TimeCommandMs(unpack, rounds);
        std::printf("xz pack   (process, same settings):  %8.2f ms  output %ju bytes\n", xzPackMs,
                    std::uintmax_t(std::filesystem::file_size(lzmaFile)));
        std::printf("xz unpack (process):                 %8.2f ms\n", xzUnpackMs);
        if (std::system("test -x /usr/bin/time") == 0) {
            const std::string rss = (dir / "rss.txt").string();
            // GNU time's %M writes the maximum resident size in KiB to the file.
            std::system(("/usr/bin/time -f %M -o '" + rss + "' " + pack).c_str());
            std::string kb;
            kuv::ReadWholeFile(rss, kb);
            while (!kb.empty() && (kb.back() == '\n' || kb.back() == '\r')) kb.pop_back();
            std::printf("xz pack peak RSS: %s KiB\n", kb.c_str());
        }
    } else {
        std::printf("xz is not installed: no comparison\n");
    }

    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
