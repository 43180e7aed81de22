// kuv-tool resources: the vehicle library "Resources.dll" — build it from
// an outline and configuration texts, list and check it, print one block,
// and apply a vehicle configuration to the unit as the editor's tree does.
//
//   kuv-tool resources build OUT.dll LIBRARY.txt
//   kuv-tool resources list  [--file F]
//   kuv-tool resources dump  [--file F] BLOCK
//   kuv-tool resources apply --port COMn [--file F] PATH
//
// Without --file a command reads the "Resources.dll" beside kuv-tool, as
// the program reads the one beside it.
//
// LIBRARY.txt is the library's source: the outline in UTF-8 and the
// configuration texts it names (BuildResourcesFromSource,
// files/ResourcesFile.h).
#include "tools/kuv-tool/Command.h"
#include "tools/kuv-tool/ConsoleUi.h"
#include "tools/kuv-tool/UnitSession.h"

#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/LanguageTable.h"
#include "KuvPlus/files/ResourcesFile.h"
#include "KuvPlus/files/ResourcesOutline.h"
#include "common/CodePage.h"
#include "common/FileUtil.h"
#include "common/IniText.h"
#include "common/platform/Folders.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace kuv::tool {

namespace {

// Besides the unit commands' codes (UnitSession.h): build refused; list or
// dump found no text.
constexpr int kExitFailed = 1;

// An empty option means the Resources.dll in the program's folder; a given path is used as it
// stands.
std::string LibraryPath(const std::string& file) {
    return file.empty() ? platform::ProgramFolder() + kResourcesFileName : file;
}

// "LIBRARY.txt:12: " for messages about one line of the outline source.
std::string Where(const std::string& file, int line) { return file + ":" + std::to_string(line) + ": "; }

// The output file is written only after BuildResourcesFromSource succeeds, so a refused source
// writes nothing to OUT.
int Build(const std::string& out, const std::string& source) {
    std::string library, error;
    if (!BuildResourcesFromSource(source, library, error)) {
        std::fprintf(stderr, "resources build: %s\n", error.c_str());
        return kExitFailed;
    }
    if (!WriteWholeFileAtomic(out, library)) {
        std::fprintf(stderr, "resources build: cannot write %s\n", out.c_str());
        return kExitFailed;
    }
    return kExitDone;
}

// The library's outline indexed; prints why and gives false when the file
// is missing or its outline empty or invalid.
bool LoadIndex(const char* command, const std::string& file, TVehicleIndex& index) {
    std::string outline;
    // A file that cannot be read fails here, before any outline is parsed.
    if (!ReadResourceOutline(file, outline)) {
        std::fprintf(stderr, "resources %s: cannot open %s\n", command, file.c_str());
        return false;
    }
    int errorLine = 0;
    // The outline is read as Windows-1252 and converted to UTF-8 before indexing; on failure Load
    // sets errorLine, which Where turns into a "file:line: " prefix.
    if (!index.Load(Cp1252ToUtf8(outline), errorLine)) {
        std::fprintf(stderr,
                     "resources %s: %sthe outline is invalid: the line is more than one level below the one before\n",
                     command, Where(file, errorLine).c_str());
        return false;
    }
    // An outline that parses but yields no node counts as a failure too, so List and Apply never
    // walk an empty index.
    if (index.Count() == 0) {
        std::fprintf(stderr, "resources %s: %s holds no outline\n", command, file.c_str());
        return false;
    }
    return true;
}

int List(const std::string& fileOption) {
    const std::string file = LibraryPath(fileOption);
    TVehicleIndex index;
    if (!LoadIndex("list", file, index)) return kExitFailed;
    // The map caches per block whether it gives text, so a block shared by several nodes is read
    // only once. missing still counts nodes: if nodes 3 and 9 both use block 7 and it gives no
    // text, the block is read once and missing becomes 2.
    std::map<int, bool> gives;  // block -> whether it gives a text
    int missing = 0;
    for (size_t i = 0; i < index.Count(); ++i) {
        const TVehicleIndex::TNode& node = index.Node(i);
        const char* state = "-";
        // Block 0 marks a node with no configuration, such as a folder; it prints "-" and is never
        // counted as missing.
        if (node.Block != 0) {
            auto [at, isNew] = gives.emplace(node.Block, false);
            if (isNew) at->second = !ReadResourceText(file, node.Block).empty();
            state = at->second ? "ok" : "no text";
            if (!at->second) ++missing;
        }
        // Columns are tab-separated: index, path, code, block, state.
        std::printf("%s\t%s\t%s\t%d\t%s\n", std::to_string(i).c_str(), index.Path(i).c_str(), node.Code.c_str(),
                    node.Block, state);
    }
    // A failed flush of the listing is reported as failure before any missing blocks are
    // considered.
    if (std::fflush(stdout) != 0) return kExitFailed;
    // The whole list has already been printed; missing texts only change the exit code and add a
    // summary on standard error.
    if (missing > 0) {
        std::fprintf(stderr, "resources list: %d configuration node(s) of %s give no text\n", missing, file.c_str());
        return kExitFailed;
    }
    return kExitDone;
}

int Dump(const std::string& fileOption, int block) {
    const std::string file = LibraryPath(fileOption);
    // Existence is checked first, so a missing file and a block that gives no text produce
    // different messages.
    if (!FileExists(file)) {
        std::fprintf(stderr, "resources dump: cannot open %s\n", file.c_str());
        return kExitFailed;
    }
    const std::string text = ReadResourceText(file, block);
    if (text.empty()) {
        std::fprintf(stderr, "resources dump: block %d of %s gives no configuration text\n", block, file.c_str());
        return kExitFailed;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

// The first node of `path`, folders separated by "\" (or "/" when no node
// has the path as given).
int FindNode(const TVehicleIndex& index, const std::string& path) {
    // The path is tried as given first; "/" is turned into "\" only on a miss. For example,
    // "Cars/Model A" is retried as "Cars\Model A".
    const int found = index.FindPath(path);
    if (found >= 0) return found;
    std::string backslashed = path;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    return index.FindPath(backslashed);
}

int Apply(const std::string& portName, const std::string& fileOption, const std::string& path) {
    const std::string file = LibraryPath(fileOption);
    TVehicleIndex index;
    // Every failure before the port is opened returns kExitUsage (2), which matches "nothing sent"
    // in the footer.
    if (!LoadIndex("apply", file, index)) return kExitUsage;
    const int node = FindNode(index, path);
    if (node < 0) {
        std::fprintf(stderr, "resources apply: no node %s in %s\n", path.c_str(), file.c_str());
        return kExitUsage;
    }
    const TVehicleIndex::TNode& chosen = index.Node(size_t(node));
    // A node with block 0 is a folder and carries nothing to send.
    if (chosen.Block == 0) {
        std::fprintf(stderr, "resources apply: %s carries no configuration\n", path.c_str());
        return kExitUsage;
    }
    // The text is checked before the port is opened, so an empty block is refused without touching
    // the unit; ApplyVehicleConfig can still report NoText on its own.
    if (ReadResourceText(file, chosen.Block).empty()) {
        std::fprintf(stderr, "resources apply: block %d of %s gives no configuration text\n", chosen.Block,
                     file.c_str());
        return kExitUsage;
    }

    TConsoleUi ui;
    TConsoleBar reading("reading");
    TConnectCode code;
    // resourcesPath points the data module at the same library file whose block was just checked.
    TStreamDatiSetup setup;
    setup.resourcesPath = file;
    auto data = OpenUnit(ui, PortIndexOf(portName), portName, reading, code, std::move(setup));
    if (!data) return OpenUnitExit(code);

    TConsoleBar writing("writing");
    // Finish closes the progress bar before any result message is printed, so the two do not
    // interleave on the console.
    const TVehicleApply result = data->ApplyVehicleConfig(chosen.Block, chosen.Code, &writing);
    writing.Finish();
    // Only Loaded goes on to print; each of the other results returns its own exit code.
    switch (result) {
        case TVehicleApply::NoText:
            std::fprintf(stderr, "resources apply: block %d of %s gives no configuration text\n", chosen.Block,
                         file.c_str());
            return kExitUsage;
        case TVehicleApply::WriteFailed:
            std::fprintf(stderr, "resources apply: writing the vehicle configuration to the unit failed\n");
            return kExitTransfer;
        case TVehicleApply::Loaded: break;
    }
    // After loading, the unit's CAN code is looked up in the outline; when no node has that code,
    // the path column is left empty.
    const std::string canCode = data->GetCanCodeHex();
    const int shown = index.Find(canCode);
    std::printf("%s\t%s\n", canCode.c_str(), shown >= 0 ? index.Path(size_t(shown)).c_str() : "");
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

// The argument structs sit in shared_ptrs because the options bind to their fields and the run
// lambdas read them after the registration lambda has returned.
struct TBuildArgs {
    std::string Out, Library;
};

struct TDumpArgs {
    std::string File;
    int Block = 0;
};

struct TApplyArgs {
    std::string Port, File, Path;
};

// The same help text is used for the --file option of list, dump and apply.
constexpr const char* kLibraryFileHelp = "vehicle library (default: Resources.dll beside kuv-tool)";

const TCommandRegistration kResources("resources", "the vehicle library: build, list, print a block, apply one",
                                      [](CLI::App& resources) {
    // A bare "resources" with no subcommand is a usage error.
    resources.require_subcommand(1);

    auto build = std::make_shared<TBuildArgs>();
    CLI::App& buildCommand = *resources.add_subcommand("build", "write a vehicle library from an outline and texts");
    AddOutOption(buildCommand, build->Out, "vehicle library to write", "OUT")->required();
    AddFileOption(buildCommand, build->Library,
                  "outline (UTF-8) whose fourth field names each configuration text, relative to it", "LIBRARY")
        ->required();
    buildCommand.footer("Exit codes: 0 written, 1 refused (the reason names the file and line) or not written, "
                        "2 usage.");
    RunsAs(buildCommand, [build] { return Build(build->Out, build->Library); });

    // list has no arguments other than the library file, so a single shared string is enough.
    auto list = std::make_shared<std::string>();
    CLI::App& listCommand = *resources.add_subcommand("list", "list every node: index, path, code, block, state");
    AddFileOption(listCommand, *list, kLibraryFileHelp);
    listCommand.footer("State: ok, \"no text\" (the block gives none) or - (no configuration). Exit codes: 0 every "
                       "configuration gives its text, 1 the file is missing, its outline empty or invalid, or a "
                       "block gives no text, 2 usage.");
    RunsAs(listCommand, [list] { return List(*list); });

    auto dump = std::make_shared<TDumpArgs>();
    CLI::App& dumpCommand = *resources.add_subcommand("dump", "print the configuration text of one block");
    AddFileOption(dumpCommand, dump->File, kLibraryFileHelp);
    // Blocks count from 1 because block 0 means "no configuration" in the outline.
    dumpCommand.add_option("BLOCK", dump->Block, "block number, 1 for the first configuration")
        ->required()
        ->check(WholeNumber("block number"));
    RunsAs(dumpCommand, [dump] { return Dump(dump->File, dump->Block); });

    auto apply = std::make_shared<TApplyArgs>();
    CLI::App& applyCommand =
        *resources.add_subcommand("apply", "apply a vehicle configuration to the unit, as a double click in the tree");
    // apply is the only subcommand that opens a port; the others work on the library file alone.
    AddPortOption(applyCommand, apply->Port);
    AddFileOption(applyCommand, apply->File, kLibraryFileHelp);
    applyCommand.add_option("PATH", apply->Path, "the node's path, folders separated by \\ (or /), any letter case")
        ->required();
    // The two printed fields are tab-separated, like the columns of list.
    applyCommand.footer("Prints the unit's new CAN code and the path of its node. Exit codes: 0 done, 1 no unit of "
                        "this family on the port, 2 usage, file, no such node, a folder or no text (nothing sent), "
                        "3 writing to the unit failed.");
    RunsAs(applyCommand, [apply] { return Apply(apply->Port, apply->File, apply->Path); });
});

}  // namespace

}  // namespace kuv::tool
