// kuv-tool history / diff: the snapshots this computer keeps of every unit
// it has read, and the differences between any two configurations.
//
//   kuv-tool history list [--unit ID]             one line per snapshot, oldest
//                                                 first: snapshot, local time (the
//                                                 locale's form), event,
//                                                 firmware, configuration name
//                                                 (tab-separated)
//   kuv-tool history show SNAPSHOT                its configuration text
//   kuv-tool history restore --port COMn SNAPSHOT written to the unit as
//                                                 `kuv-tool write` writes (a
//                                                 snapshot of the unit first)
//   kuv-tool diff A B                             one line per difference,
//                                                 "Item[row][column]: a -> b"
//
// SNAPSHOT is "UNIT/FILE" as `history list` prints it, the FILE alone when
// only one unit has it, or the path of a snapshot file. A and B are each a
// port (COMn, read live), a configuration file (*.c40, or text), a
// snapshot, or "defaults" (the factory configuration). A file or snapshot
// that holds no configuration (ConfigCheck.h) is refused: restore writes
// nothing, diff compares nothing.
//
// Exit codes: list, show and restore as `kuv-tool write` (0 done, 1 no unit,
// 2 usage or file error, 3 transfer failed); diff 0 equal, 1 different,
// 2 usage or file error (or no unit on a port named).
#include "tools/kuv-tool/Command.h"
#include "tools/kuv-tool/UnitSession.h"

#include "KuvPlus/IoData/ConfigCheck.h"
#include "KuvPlus/IoData/ConfigDiff.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "common/FileUtil.h"
#include "common/LocalTime.h"
#include "common/Text.h"
#include "common/platform/Folders.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kuv::tool {

namespace {

constexpr int kExitDifferent = 1;

// How `history list` names each event: every snapshot but those of a
// connection and a read is taken right before a bulk write, and says so.
struct TEventName {
    const char* event;
    const char* name;
};
constexpr TEventName kEventNames[] = {
    {kEventConnect, "Connection"},
    {kEventRead, "Read"},
    {kEventLoad, "Before a file load"},
    {kEventUnattended, "Before an unattended load"},
    {kEventWrite, "Before a write"},
    {kEventRestore, "Before a restore"},
    {kEventVehicle, "Before a vehicle choice"},
    {kEventDefaults, "Before reset to the defaults"},
    {kEventFirmware, "Before reprogramming"},
};

std::string EventName(const std::string& event) {
    for (const TEventName& e : kEventNames)
        if (event == e.event) return e.name;
    return event;
}

TUnitHistory History() {
    return TUnitHistory(TStreamDati::DataFolderFor(platform::DocumentsFolder(), platform::ProgramFolder()));
}

int List(const std::string& unitId) {
    const TUnitHistory history = History();
    std::vector<std::string> units = history.Units();
    if (!unitId.empty()) {
        // The identifier as the main window shows it, or its folder as
        // this command prints it.
        const bool folder = std::find(units.begin(), units.end(), unitId) != units.end();
        const std::string unit = folder ? unitId : history.UnitFolderNameOf(unitId);
        if (std::find(units.begin(), units.end(), unit) == units.end()) {
            std::fprintf(stderr, "history list: no snapshots of the unit %s\n", unitId.c_str());
            return kExitUsage;
        }
        units = {unit};
    }
    for (const std::string& unit : units) {
        std::string warning;
        const std::vector<TSnapshotInfo> snapshots = history.Snapshots(unit, warning);
        if (!warning.empty()) std::fprintf(stderr, "warning: %s\n", warning.c_str());
        for (const TSnapshotInfo& s : snapshots)
            std::printf("%s/%s\t%s\t%s\t%s\t%s\n", unit.c_str(), s.File.c_str(), LocalTimeText(s.Time).c_str(), EventName(s.Event).c_str(),
                        s.Firmware.c_str(), s.Name.c_str());
    }
    return std::fflush(stdout) == 0 ? kExitDone : kExitUsage;
}

// The configuration text of a snapshot reference; empty, with the reason
// on standard error, when there is none.
std::string SnapshotText(const std::string& command, const std::string& ref) {
    const TUnitHistory history = History();
    std::vector<std::pair<std::string, std::string>> found;  // unit, file
    const size_t slash = ref.find('/');
    for (const std::string& unit : history.Units())
        for (const TSnapshotInfo& s : history.Snapshots(unit))
            if (slash == std::string::npos ? s.File == ref : unit + "/" + s.File == ref) found.emplace_back(unit, s.File);
    if (found.size() > 1) {
        std::fprintf(stderr, "%s: %s is a snapshot of several units; name it as UNIT/FILE\n", command.c_str(),
                     ref.c_str());
        return {};
    }
    std::string text, reason;
    if (found.size() == 1) {
        text = history.Text(found[0].first, found[0].second);
        const std::string refusal = text.empty() ? "does not open" : ConfigurationRefusal(text);
        if (!refusal.empty()) {
            reason = ref + " " + refusal;
            text.clear();
        }
    } else if (FileExists(ref)) {
        text = ReadConfigurationFile(ref, &reason);
    } else {
        reason = ref + " is no snapshot (see \"kuv-tool history list\")";
    }
    if (text.empty()) std::fprintf(stderr, "%s: %s\n", command.c_str(), reason.c_str());
    return text;
}

int Show(const std::string& ref) {
    const std::string text = SnapshotText("history show", ref);
    if (text.empty()) return kExitUsage;
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitDone : kExitUsage;
}

int Restore(const std::string& portName, const std::string& ref) {
    const std::string text = SnapshotText("history restore", ref);
    if (text.empty()) return kExitUsage;
    return WriteToUnit(portName, TIniText(text), kEventRestore);
}

// One side of a comparison as configuration text; false, with the reason on
// standard error, when it gives none.
bool Side(const std::string& source, TIniText& text) {
    if (SameText(source, "defaults")) return true;  // no entries: every item at its defaults
    if (const int port = PortIndexOf(source); port >= 0) {
        TConsoleUi ui;
        TConsoleBar bar("reading " + source);
        TConnectCode code;
        const auto data = OpenUnit(ui, port, source, bar, code);
        if (!data) return false;
        data->TakeSnapshot(kEventRead);
        data->Proto->Disconnect();
        text.LoadFromText(data->ConfigurationText());
        return true;
    }
    if (FileExists(source)) {
        std::string reason;
        const std::string content = ReadConfigurationFile(source, &reason);
        if (content.empty()) std::fprintf(stderr, "diff: %s\n", reason.c_str());
        text.LoadFromText(content);
        return !content.empty();
    }
    const std::string content = SnapshotText("diff", source);
    text.LoadFromText(content);
    return !content.empty();
}

int Diff(const std::string& a, const std::string& b) {
    TIniText before, after;
    if (!Side(a, before) || !Side(b, after)) return kExitUsage;
    const std::vector<TConfigDifference> differences = CompareConfigurations(before, after);
    for (const TConfigDifference& d : differences) std::printf("%s\n", d.Text().c_str());
    if (std::fflush(stdout) != 0) return kExitUsage;
    return differences.empty() ? kExitDone : kExitDifferent;
}

constexpr const char* kSnapshotHelp =
    "UNIT/FILE as \"history list\" prints it, FILE alone when one unit has it, or a snapshot file";

const TCommandRegistration kHistory("history", "the snapshots kept of every unit read, and putting one back",
                                    [](CLI::App& history) {
    history.require_subcommand(1);

    auto unit = std::make_shared<std::string>();
    CLI::App& list = *history.add_subcommand("list", "list the snapshots: snapshot, local time, event, firmware, name");
    list.add_option("--unit", *unit, "only this unit (its identifier as the main window shows it, or its folder as the list names it)")->type_name("ID");
    RunsAs(list, [unit] { return List(*unit); });

    auto shown = std::make_shared<std::string>();
    CLI::App& show = *history.add_subcommand("show", "print the configuration text of a snapshot");
    show.add_option("SNAPSHOT", *shown, kSnapshotHelp)->required();
    RunsAs(show, [shown] { return Show(*shown); });

    auto port = std::make_shared<std::string>();
    auto restored = std::make_shared<std::string>();
    CLI::App& restore = *history.add_subcommand("restore", "write a snapshot into the unit, which keeps it and restarts");
    AddPortOption(restore, *port);
    restore.add_option("SNAPSHOT", *restored, kSnapshotHelp)->required();
    restore.footer("Exit codes: 0 done, 1 no unit on the port, 2 usage or no such snapshot, 3 transfer failed.");
    RunsAs(restore, [port, restored] { return Restore(*port, *restored); });
});

const TCommandRegistration kDiff("diff", "the differences between two configurations, one line each",
                                 [](CLI::App& command) {
    auto a = std::make_shared<std::string>();
    auto b = std::make_shared<std::string>();
    constexpr const char* kSide = "COMn (read live), a configuration file (*.c40 or text), a snapshot, or defaults";
    command.add_option("A", *a, kSide)->required();
    command.add_option("B", *b, kSide)->required();
    command.footer("Exit codes: 0 equal, 1 different, 2 usage or file error.");
    RunsAs(command, [a, b] { return Diff(*a, *b); });
});

}  // namespace

}  // namespace kuv::tool
