// How long a large vehicle library takes on the way to the editor's tree:
// reading the outline from "Resources.dll", parsing and indexing it, finding
// the unit's code and its path, reading one configuration block, and the
// parameter editor opening with it (tree built, the unit's node selected),
// beside the editor opening without a library. The editor is drawn off
// screen.
//
//   bench_ResourcesBench [ROUNDS]     (default 20)
//
// The library: 100 makes, 10 models each, 19 configurations per model
// (20,100 nodes), sharing 50 configuration blocks.
#include "FakeUi.h"
#include "KuvPlus/Config/FormConfig.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/ResourcesFile.h"
#include "KuvPlus/files/ResourcesOutline.h"
#include "ProtoKuv/KuvProtocol.h"
#include "TempDir.h"
#include "TestSetup.h"
#include "common/CodePage.h"
#include "common/FileUtil.h"

#include <QApplication>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// 100 x 10 x 19 gives 19,000 configuration lines, plus 100 makes and 1,000 models: 20,100 nodes.
// The configurations cycle over the 50 blocks.
constexpr int kMakes = 100, kModels = 10, kConfigurations = 19, kBlocks = 50;

// Builds the outline as CRLF lines with one tab of indent per level: make, model, configuration.
// Each configuration line holds its name with a non-ASCII byte, so the Windows-1252 conversion has
// work to do. It then has an empty field, the node number as 16 upper-case hex digits, and block 1
// + node % kBlocks (node 51 uses block 2).
std::string Outline() {
    std::string outline;
    char line[96];
    int node = 0;
    for (int make = 0; make < kMakes; ++make) {
        std::snprintf(line, sizeof line, "Marca %03d\r\n", make);
        outline += line;
        for (int model = 0; model < kModels; ++model) {
            std::snprintf(line, sizeof line, "\tModello %03d-%02d\r\n", make, model);
            outline += line;
            for (int c = 0; c < kConfigurations; ++c, ++node) {
                std::snprintf(line, sizeof line, "\t\tVersione %02d \xE8 %d,,%016X,%d\r\n", c, node, unsigned(node),
                              1 + node % kBlocks);
                outline += line;
            }
        }
    }
    return outline;
}

// A [Default] section of 60 rows. The row index is in each key and the block number in each value,
// so every block's text differs.
std::string ConfigurationText(int block) {
    std::string text = "[Default]\r\n";
    char row[64];
    for (int r = 0; r < 60; ++r) {
        std::snprintf(row, sizeof row, "PAR33R%02X=%04X_0000_0001_0002_0003_0004_0005_0006\r\n", r, block);
        text += row;
    }
    return text;
}

// Opening the editor on a data module whose library is `library` (none:
// a file that does not exist), the unit's code that of the last node.
double EditorOpenMs(const std::string& library, const std::string& code, int rounds, int& nodes) {
    kuv::test::TTempDir program, documents;
    kuv::test::TFakeUi ui;
    kuv::proto::TProtoKUV proto;
    kuv::TStreamDatiSetup setup = kuv::test::TestSetup(program, documents);
    setup.protocolObject = &proto;
    // An empty name points at a file in the program folder that is never created. This gives the
    // baseline of an editor with no library.
    setup.resourcesPath = library.empty() ? program.File("none.dll") : library;
    kuv::TStreamDati data(ui, setup);
    // Set before the loop, so every editor built below searches for and selects the same node.
    data.SetCanCodeHex(code);
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        // Each round builds and destroys the editor. The iterator walks every tree item, so nodes
        // ends with the last round's count.
        kuv::TFormConfig editor(data);
        nodes = 0;
        for (QTreeWidgetItemIterator it(kuv::FormControl<QTreeWidget>(editor, "TreeConfig")); *it; ++it) ++nodes;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / rounds;
}

// Runs work `rounds` times and returns the mean milliseconds per call.
template <class F>
double MsPerRound(int rounds, F&& work) {
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) work();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string outline = Outline();
    std::vector<std::string> containers;
    for (int b = 1; b <= kBlocks; ++b) {
        containers.emplace_back();
        // Block b ends up at index b - 1 of containers.
        if (!kuv::TextToContainer(ConfigurationText(b), containers.back())) {
            std::fprintf(stderr, "packing failed\n");
            return 1;
        }
    }
    const auto dir = std::filesystem::temp_directory_path() / ("kuv-bench-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "Resources.dll").string();
    kuv::WriteWholeFileAtomic(file, kuv::BuildResourcesFile(outline, containers));

    std::string read;
    const double readMs = MsPerRound(rounds, [&] { kuv::ReadResourceOutline(file, read); });
    // The outline must survive the file byte for byte before the later steps mean anything.
    if (read != outline) {
        std::fprintf(stderr, "outline read back wrong\n");
        return 1;
    }
    std::string utf8;
    const double convertMs = MsPerRound(rounds, [&] { utf8 = kuv::Cp1252ToUtf8(read); });
    kuv::TVehicleIndex index;
    int errorLine = 0;
    const double parseMs = MsPerRound(rounds, [&] { index.Load(utf8, errorLine); });

    // The unit's code: the last node's, in the worst place for a scan.
    char code[17];
    // The last node is 18,999, written as 16 lower-case hex digits (0000000000004a37). The outline
    // used upper-case digits, so the exit status depends on Find matching them.
    std::snprintf(code, sizeof code, "%016x", unsigned(kMakes * kModels * kConfigurations - 1));
    constexpr int kLookups = 10000;
    int found = -1;
    // One timed call around 10,000 lookups. Multiplying by 1000 and dividing by kLookups gives
    // microseconds per lookup.
    const double findUs = 1000.0 * MsPerRound(1, [&] {
        for (int i = 0; i < kLookups; ++i) found = index.Find(code);
    }) / kLookups;
    std::string path;
    const double pathUs = 1000.0 * MsPerRound(1, [&] {
        for (int i = 0; i < kLookups; ++i) path = index.Path(size_t(found));
    }) / kLookups;
    // Reads block number kBlocks, the last one, into read, whose size is printed below.
    const double blockMs = MsPerRound(rounds, [&] { read = kuv::ReadResourceText(file, kBlocks); });

    std::printf("library: %zu nodes, %d blocks, %ju bytes (outline %zu bytes), %d rounds\n", index.Count(), kBlocks,
                std::uintmax_t(std::filesystem::file_size(file)), outline.size(), rounds);
    std::printf("read outline from the file:       %8.3f ms\n", readMs);
    std::printf("Windows-1252 to UTF-8:            %8.3f ms\n", convertMs);
    std::printf("parse and index:                  %8.3f ms\n", parseMs);
    std::printf("find the unit's code (last node): %8.3f us  (node %d)\n", findUs, found);
    std::printf("its path:                         %8.3f us  (%s)\n", pathUs, path.c_str());
    std::printf("read one configuration block:     %8.3f ms  (%zu bytes of text)\n", blockMs, read.size());

    int nodes = 0, none = 0;
    // A quarter of the rounds, at least one: 20 rounds give 5 and 3 give 1.
    const int editorRounds = std::max(1, rounds / 4);
    const double withMs = EditorOpenMs(file, code, editorRounds, nodes);
    const double withoutMs = EditorOpenMs("", code, editorRounds, none);
    std::printf("editor opening with the library:  %8.3f ms  (%d tree items)\n", withMs, nodes);
    std::printf("editor opening without it:        %8.3f ms\n", withoutMs);
    // Both editor timings share everything but the library, so their difference is what the tree
    // costs.
    std::printf("  the tree's share (read, parse, show, search): %8.3f ms\n", withMs - withoutMs);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Succeeds only if the code was found and the editor's tree had exactly as many items as the
    // index has nodes.
    return found >= 0 && nodes == int(index.Count()) ? 0 : 1;
}
