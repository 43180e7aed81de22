// The history of the units this computer has read: a snapshot of a unit's
// configuration after every full read and before every bulk write, so that
// the installer can see what a unit held before and put it back.
//
//   <data folder>/History/<unit>/            one folder per unit; <unit> is the
//                                            identifier text the main window
//                                            shows, encoded as below
//   <unit>/<yyyymmdd-hhmmss>-<event>.c40     one snapshot: a custom configuration
//                                            file (cipher container of the
//                                            configuration text), named by its
//                                            UTC time; "-2", "-3"... before the
//                                            extension when that name is taken
//   <unit>/index.lock                        locked by the program that changes
//                                            the folder (platform/FileLock.h);
//                                            its content means nothing
//   <unit>/index.txt                         the snapshots, oldest first, one a
//                                            line of tab-separated fields
//                                            (a UTF-8 byte-order mark at its
//                                            start is skipped):
//
//   field  content
//   1      UTC time, "2026-12-16T12:43:21Z"
//   2      event (kEvent* below)
//   3      firmware version of the unit, "2.5" (empty when not known)
//   4      configuration name (tabs and line breaks as blanks)
//   5      file name of the snapshot in the unit's folder
//   Lines starting with ";" are comments.
//
// The unit's folder name: letters A-Z, digits, "-" and "." stay (a "." not
// at either end), the blank becomes "_", every other byte of the UTF-8 text
// (lower-case letters too, since Windows folder names ignore letter case)
// becomes "%" and two upper-case hexadecimal digits; the empty identifier is
// "%". Different identifiers get different folders, and "0000 0000000000"
// gives "0000_0000000000" as before. Earlier versions turned every other
// character into "_" (so "AB C" and "AB/C" shared "AB_C"). Such a folder
// now belongs to the identifier its name reads as ("AB C"); only one that no
// identifier gets now (a name with a small letter, "ab_1" of "ab:1") is
// still found for the unit that earlier versions gave it to, until its next
// snapshot moves the folder to its new name.
//
// The snapshot files are the truth and the index a cache of them: an index
// that is missing, holds lines that do not read as above (or name no plain
// "*.c40" file), names a file that is gone or leaves out a snapshot file is
// rebuilt from the files (time and event from the name, configuration name
// from the content) with a warning, and written back at the next store.
// Files that are not snapshots ("*.c40" with content) are never listed,
// counted or removed.
//
// One program at a time changes a unit's folder: it holds index.lock for
// the store, reads the index, takes the new snapshot's name by creating it
// only if it is free, writes the snapshot and the index. A snapshot equal to
// the unit's newest one is not stored. Every file is written to a temporary
// name and renamed over (index last), so a failed write leaves the index and
// the older snapshots whole. Retention: the first snapshot ever taken and
// the newest `keep`.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kuv {

// Events of a snapshot: after a full read...
inline constexpr const char* kEventConnect = "connect";        // the connection sequence
inline constexpr const char* kEventRead = "read";              // kuv-tool read
// ...and right before a bulk write.
inline constexpr const char* kEventLoad = "load";              // loading a configuration file
inline constexpr const char* kEventUnattended = "unattended";  // the command line's load
inline constexpr const char* kEventWrite = "write";            // kuv-tool write
inline constexpr const char* kEventRestore = "restore";        // putting a snapshot back
inline constexpr const char* kEventVehicle = "vehicle";        // applying a vehicle configuration
inline constexpr const char* kEventDefaults = "defaults";      // reset to the factory values
inline constexpr const char* kEventFirmware = "firmware";      // write-back after reprogramming

inline constexpr int kDefaultHistoryKeep = 100;
inline constexpr const char* kHistoryFolderName = "History";

struct TSnapshotInfo {
    std::string Time, Event, Firmware, Name, File;
};

class TUnitHistory {
public:
    // Writes a whole file; the store's files go through it (tests hand in
    // one that fails as a full disk does).
    using TWriteFile = std::function<bool(const std::string& path, std::string_view content)>;

    // The history under `dataFolder`, keeping the first and the newest
    // `keep` snapshots of each unit (at least one).
    explicit TUnitHistory(std::string dataFolder, int keep = kDefaultHistoryKeep, TWriteFile writeFile = {});

    // The identifier text as a folder name (above).
    static std::string UnitFolderName(std::string_view unitId);
    // The folder name earlier versions gave: characters other than letters,
    // digits, "-", "_" and "." as "_", no leading or trailing dot.
    static std::string LegacyUnitFolderName(std::string_view unitId);
    // "2026-12-16T12:43:21Z"
    static std::string TimeText(std::chrono::system_clock::time_point time);

    std::string Folder() const;                                // <data folder>/History
    std::string UnitFolder(const std::string& unitFolderName) const;
    // The folder name that holds the history of `unitId`: its own, or the
    // one an earlier version gave it while that has not been moved yet.
    std::string UnitFolderNameOf(std::string_view unitId) const;
    // The units' folder names (those with an index or a snapshot), sorted.
    std::vector<std::string> Units() const;
    // The unit's snapshots, oldest first; the index is rebuilt from the
    // files when it does not match them, with the reason in `warning`
    // (empty otherwise).
    std::vector<TSnapshotInfo> Snapshots(const std::string& unitFolderName) const;
    std::vector<TSnapshotInfo> Snapshots(const std::string& unitFolderName, std::string& warning) const;
    // The configuration text of a snapshot; empty when it does not open.
    std::string Text(const std::string& unitFolderName, const std::string& file) const;

    enum class TOutcome { Stored, Unchanged, Failed };
    struct TResult {
        TOutcome Outcome = TOutcome::Failed;
        std::string File;     // Stored: the snapshot's file name
        std::string Error;    // Failed: what went wrong, with the path
        std::string Warning;  // the index was rebuilt from the files, and why
    };
    // Stores `text` as the unit's newest snapshot unless it equals the
    // newest one, then drops what the retention no longer keeps.
    TResult Store(std::string_view unitId, const std::string& event, const std::string& firmware,
                  const std::string& name, const std::string& text,
                  std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

    // How long a store or a read waits for another program's store.
    static constexpr int kLockWaitMs = 10000;

private:
    std::string IndexPath(const std::string& unitFolderName) const;
    std::vector<TSnapshotInfo> ReadSnapshots(const std::string& unitFolderName, std::string& warning) const;
    std::optional<std::string> LegacyFolderOf(std::string_view unitId) const;

    std::string dataFolder_;
    int keep_;
    TWriteFile writeFile_;
};

}  // namespace kuv
