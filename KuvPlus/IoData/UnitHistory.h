// The history of the units this computer has read: a snapshot of a unit's
// configuration after every full read and before every bulk write, so that
// the installer can see what a unit held before and put it back.
//
//   <data folder>/History/<unit>/            one folder per unit; <unit> is the
//                                            identifier text the main window
//                                            shows, made safe as a folder name
//   <unit>/<yyyymmdd-hhmmss>-<event>.c40     one snapshot: a custom configuration
//                                            file (cipher container of the
//                                            configuration text), named by its
//                                            UTC time; "-2", "-3"... before the
//                                            extension when that name is taken
//   <unit>/index.txt                         the snapshots, oldest first, one a
//                                            line of tab-separated fields:
//
//   field  content
//   1      UTC time, "2026-12-16T12:43:21Z"
//   2      event (kEvent* below)
//   3      firmware version of the unit, "2.5"
//   4      configuration name (tabs and line breaks as blanks)
//   5      file name of the snapshot in the unit's folder
//   Lines starting with ";" and lines that do not have five fields, or whose
//   file is not a plain "*.c40" name, are skipped.
//
// A snapshot equal to the unit's newest one is not stored. Every file is
// written to a temporary name and renamed over (index last), so a failed
// write leaves the index and the older snapshots whole. Retention: the
// first snapshot ever taken and the newest `keep`.
#pragma once

#include <chrono>
#include <functional>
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

    // The identifier text as a folder name: characters other than letters,
    // digits, "-", "_" and "." become "_"; no leading or trailing dot.
    static std::string UnitFolderName(std::string_view unitId);
    // "2026-12-16T12:43:21Z"
    static std::string TimeText(std::chrono::system_clock::time_point time);

    std::string Folder() const;                                // <data folder>/History
    std::string UnitFolder(const std::string& unitFolderName) const;
    // The units' folder names, sorted.
    std::vector<std::string> Units() const;
    // The unit's snapshots, oldest first.
    std::vector<TSnapshotInfo> Snapshots(const std::string& unitFolderName) const;
    // The configuration text of a snapshot; empty when it does not open.
    std::string Text(const std::string& unitFolderName, const std::string& file) const;

    enum class TOutcome { Stored, Unchanged, Failed };
    struct TResult {
        TOutcome Outcome = TOutcome::Failed;
        std::string File;   // Stored: the snapshot's file name
        std::string Error;  // Failed: what went wrong, with the path
    };
    // Stores `text` as the unit's newest snapshot unless it equals the
    // newest one, then drops what the retention no longer keeps.
    TResult Store(std::string_view unitId, const std::string& event, const std::string& firmware,
                  const std::string& name, const std::string& text,
                  std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

private:
    std::string IndexPath(const std::string& unitFolderName) const;

    std::string dataFolder_;
    int keep_;
    TWriteFile writeFile_;
};

}  // namespace kuv
