/*
 * Builds the support file's parts in memory, each a name, a one-line description and its content,
 * in a fixed order. CollectSupportParts adds the version text first, then the port list and trace
 * only when the data module returns them, then the last unit's text with its newest snapshot and
 * that snapshot's differences from the defaults, then three files read from disk. LastUnit chooses
 * the unit that this depends on. SupportPartList formats the list the user sees, and
 * SupportFileName derives the zip name from the current UTC time.
 */
#include "KuvPlus/IoData/SupportFile.h"

#include "KuvPlus/IoData/ConfigDiff.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "common/FileUtil.h"
#include "common/IniText.h"
#include "common/Version.h"
#include "common/platform/SystemInfo.h"

#include <chrono>

namespace kuv {

namespace {

// The updater's files in the program folder (its settings and its log).
constexpr const char* kUpdateSettingsFile = "KUV-Update.ini";
constexpr const char* kUpdateLogFile = "KUV-Update.http";

// Gives the current time as UTC text in TUnitHistory's fixed-width form, such as
// "2026-12-16T21:45:00Z".
std::string Now() { return TUnitHistory::TimeText(std::chrono::system_clock::now()); }

// The last unit seen and its history folder name; the unit connected in
// this run, else the one whose history holds the newest snapshot.
struct TUnit {
    std::string Folder;  // in the history; empty when none
    std::string Text;    // unit.txt without the snapshot line
};

TUnit LastUnit(const TStreamDati& data, const TUnitHistory& history) {
    TUnit unit;
    // A unit connected in this run always wins. Its folder name is derived from the identifier
    // even when the history has no such folder; then the snapshot list is empty and unit.txt says
    // so.
    if (!data.LastUnit.Id.empty()) {
        unit.Folder = TUnitHistory::UnitFolderName(data.LastUnit.Id);
        unit.Text = "unit connected in this run\nidentifier: " + data.LastUnit.Id +
                    "\nidentity bytes: " + data.LastUnit.Identity + "\nfirmware: " + data.LastUnit.Firmware +
                    "\nconfiguration name: " + data.LastUnit.ConfigName + "\n";
        return unit;
    }
    // Times are fixed-width ISO text, so comparing them as strings orders them in time. Because
    // the start value is empty, the first non-empty time always wins. The strict > keeps the
    // earlier folder, in Units' sorted order, when two times are equal.
    std::string newest;
    for (const std::string& folder : history.Units()) {
        const std::vector<TSnapshotInfo> snapshots = history.Snapshots(folder);
        // back() is the newest because the index lists snapshots oldest first.
        if (!snapshots.empty() && snapshots.back().Time > newest) {
            newest = snapshots.back().Time;
            unit.Folder = folder;
            unit.Text = "no unit connected in this run; the unit of the newest snapshot in the history\nidentifier: " +
                        folder + "\nfirmware: " + snapshots.back().Firmware +
                        "\nconfiguration name: " + snapshots.back().Name + "\n";
        }
    }
    return unit;
}

void AddFile(std::vector<TSupportPart>& parts, const std::string& path, const std::string& name, const std::string& what) {
    std::string content;
    // A missing or unreadable file adds no part. An existing empty file still adds one with empty
    // content.
    if (FileExists(path) && ReadWholeFile(path, content)) parts.push_back({name, what, content});
}

}  // namespace

std::vector<TSupportPart> CollectSupportParts(TStreamDati& data, const TSupportProgram& program) {
    std::vector<TSupportPart> parts;
    const std::string library = data.LibraryVersion();
    // An empty library version means the library gave no support entry, so a fixed phrase takes
    // its place.
    parts.push_back({"versions.txt", "versions of the program, the protocol library, the system and Qt",
                     program.Name + " " + KUV_VERSION + "\nProtoKuv " +
                         (library.empty() ? std::string("version unknown (the library has no support entry)") : library) +
                         "\nsystem: " + platform::OsDescription() + "\nQt: " + program.QtVersion +
                         "\nmade: " + Now() + "\n"});

    if (const std::string ports = data.PortListText(); !ports.empty())
        parts.push_back({"ports.txt", "the serial ports and what opening each gives", ports});
    if (const std::string trace = data.TraceText(); !trace.empty())
        parts.push_back({"trace.txt", "the protocol trace: the frames last sent and received", trace});

    const TUnitHistory history(data.DataFolder);
    const TUnit unit = LastUnit(data, history);
    // Text is empty only when no unit connected in this run and no history folder holds a
    // snapshot; then no unit parts are added.
    if (!unit.Text.empty()) {
        const std::vector<TSnapshotInfo> snapshots = history.Snapshots(unit.Folder);
        std::string text = unit.Text;
        std::string configuration;
        if (!snapshots.empty()) {
            const TSnapshotInfo& s = snapshots.back();
            configuration = history.Text(unit.Folder, s.File);
            text += "newest snapshot: " + s.Time + " " + s.Event + " " + s.File + "\n";
        } else {
            text += "no snapshot in the history\n";
        }
        parts.push_back({"unit.txt", "identity, firmware and configuration name of the last unit seen", text});
        // The text is empty when the snapshot cannot be loaded. Then snapshot.ini and the defaults
        // comparison are both left out.
        if (!configuration.empty()) {
            parts.push_back({"snapshot.ini", "that unit's newest snapshot (configuration text)", configuration});
            std::string differences;
            // An empty TIniText is compared as the factory defaults, and each difference becomes
            // one line.
            for (const TConfigDifference& d : CompareConfigurations(TIniText(), TIniText(configuration)))
                differences += d.Text() + "\n";
            if (differences.empty()) differences = "none: the snapshot holds the factory defaults\n";
            parts.push_back({"snapshot-defaults.txt", "how that snapshot differs from the factory defaults", differences});
        }
    }

    AddFile(parts, data.SettingsPath(), "KUV-Plus.ini", "the program's settings");
    AddFile(parts, JoinPath(data.ProgramFolder(), kUpdateSettingsFile), kUpdateSettingsFile, "the updater's settings");
    AddFile(parts, JoinPath(data.ProgramFolder(), kUpdateLogFile), kUpdateLogFile, "the updater's log");
    return parts;
}

std::string SupportPartList(const std::vector<TSupportPart>& parts) {
    std::string text;
    for (const TSupportPart& part : parts) {
        std::string name = part.Name;
        // Names are padded to 22 characters so the descriptions line up; "unit.txt" gets 14
        // spaces, then the two separators. A longer name is kept whole and shifts only its own
        // line.
        if (name.size() < 22) name.resize(22, ' ');
        text += name + "  " + part.What + "\n";
    }
    return text;
}

std::string SupportFileName() {
    // "2026-12-16T21:45:00Z" -> "20261216-214500"
    std::string stamp;
    // Files made within the same second get the same name.
    for (const char c : Now()) {
        if (c >= '0' && c <= '9') stamp += c;
        else if (c == 'T') stamp += '-';
    }
    return "KUV-Support-" + stamp + ".zip";
}

}  // namespace kuv
