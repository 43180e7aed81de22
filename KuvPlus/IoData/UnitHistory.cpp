#include "KuvPlus/IoData/UnitHistory.h"

#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/KuvData/KuvSerialData.h"
#include "KuvPlus/files/CipherContainer.h"
#include "common/CodePage.h"
#include "common/FileUtil.h"
#include "common/IniText.h"
#include "common/Text.h"
#include "common/platform/FileLock.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

namespace kuv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexFileName = "index.txt";
constexpr const char* kLockFileName = "index.lock";
constexpr const char* kIndexHeader =
    "; KUV-Plus unit history, oldest first\r\n; time\tevent\tfirmware\tconfiguration name\tfile\r\n";
constexpr const char* kSnapshotExtension = ".c40";
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kIndexFields = 5;
constexpr int kLockPollMs = 10;
constexpr int kNameTries = 1000;  // "-2" ... before a store gives up on a second
constexpr int kConfigNameChars = 20;  // ConfigName, entry PAR2DR00: one character an element

// A field of an index line: no tab or line break inside.
std::string Field(std::string s) {
    std::replace_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return s;
}

// A file name the index may name: plain, in the unit's folder, a snapshot.
bool IsSnapshotName(const std::string& name) {
    return name.size() > 4 && name.find_first_of("/\\:") == std::string::npos && name.front() != '.' &&
           SameText(std::string_view(name).substr(name.size() - 4), kSnapshotExtension);
}

std::string IndexText(const std::vector<TSnapshotInfo>& entries) {
    std::string text = kIndexHeader;
    for (const TSnapshotInfo& e : entries)
        text += Field(e.Time) + "\t" + Field(e.Event) + "\t" + Field(e.Firmware) + "\t" + Field(e.Name) + "\t" +
                e.File + "\r\n";
    return text;
}

// "20261216-124321" of "2026-12-16T12:43:21Z".
std::string FileStamp(const std::string& time) {
    std::string stamp;
    for (char c : time)
        if (c >= '0' && c <= '9') stamp += c;
    return stamp.substr(0, 8) + "-" + stamp.substr(8);
}

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The index line of a snapshot file the index lost: time and event from
// its name ("20261216-124321-load-2.c40"), the configuration name from its
// text; none when the name is not one a store gives.
std::optional<TSnapshotInfo> EntryOfFile(const std::string& folder, const std::string& file) {
    const std::string_view stem = std::string_view(file).substr(0, file.size() - 4);
    if (stem.size() < 17 || stem[8] != '-' || stem[15] != '-' || !AllDigits(stem.substr(0, 8)) ||
        !AllDigits(stem.substr(9, 6)))
        return std::nullopt;
    std::string_view event = stem.substr(16);
    if (const size_t dash = event.rfind('-'); dash != std::string_view::npos && dash > 0 &&
                                              AllDigits(event.substr(dash + 1)))
        event = event.substr(0, dash);
    if (event.empty()) return std::nullopt;
    const std::string d(stem.substr(0, 8)), t(stem.substr(9, 6));
    TSnapshotInfo entry;
    entry.Time = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + t.substr(0, 2) + ":" +
                 t.substr(2, 2) + ":" + t.substr(4, 2) + "Z";
    entry.Event = event;
    entry.File = file;
    const TIniText text(LoadCipherFile(JoinPath(folder, file)));
    int name[kConfigNameChars] = {};
    TKuvSerialData::DecodeValues(text.ReadString("Default", "PAR2DR00", ""), name, kConfigNameChars);
    std::string bytes;
    for (int c : name) {
        if ((c & 0xFF) == 0) break;
        bytes += char(c & 0xFF);
    }
    entry.Name = Field(Cp1252ToUtf8(bytes));
    return entry;
}

// The number a store gave a snapshot's name after its first choice was
// taken ("…-load-2.c40": 2; "…-load.c40": 1).
int NameSequence(const std::string& file) {
    const std::string stem = file.substr(0, file.size() - 4);
    const size_t dash = stem.rfind('-');
    const std::string tail = dash == std::string::npos ? std::string() : stem.substr(dash + 1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (tail.empty() || tail.size() > 6 || !std::all_of(tail.begin(), tail.end(), digit)) return 1;
    return std::stoi(tail);
}

// The snapshot files of a folder, by name: plain "*.c40" files with content
// (an empty one is a name a store has taken and not yet filled).
std::set<std::string> SnapshotFiles(const std::string& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = PathToUtf8(it->path().filename());
        std::error_code e;
        if (IsSnapshotName(name) && it->is_regular_file(e) && it->file_size(e) > 0 && !e) files.insert(name);
    }
    return files;
}

// Whether `folder` holds an entry spelled exactly `name`: where the file
// system ignores letter case, "ab_c" is found also when only "AB_C" is
// there, and that folder is another unit's.
bool HoldsExactly(const std::string& folder, const std::string& name) {
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec))
        if (PathToUtf8(it->path().filename()) == name) return true;
    return false;
}

void RemoveFile(const std::string& path) {
    std::error_code ec;
    fs::remove(PathFromUtf8(path), ec);
}

// The folder's lock, waited for up to TUnitHistory::kLockWaitMs; none, with
// the reason, when it cannot be had.
std::unique_ptr<platform::TFileLock> LockFolder(const std::string& folder, std::string& error) {
    const std::string path = JoinPath(folder, kLockFileName);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TUnitHistory::kLockWaitMs);
    std::unique_ptr<platform::TFileLock> lock;
    for (;;) {
        std::string reason;
        switch (platform::TFileLock::TryLock(path, lock, reason)) {
            case platform::TFileLock::TResult::Locked: return lock;
            case platform::TFileLock::TResult::Failed: error = "cannot lock " + path + ": " + reason; return nullptr;
            case platform::TFileLock::TResult::Busy: break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "another program holds " + path;
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
    }
}

}  // namespace

TUnitHistory::TUnitHistory(std::string dataFolder, int keep, TWriteFile writeFile)
    : dataFolder_(std::move(dataFolder)),
      keep_(std::max(keep, 1)),
      writeFile_(writeFile ? std::move(writeFile) : TWriteFile(WriteWholeFileAtomic)) {}

std::string TUnitHistory::UnitFolderName(std::string_view unitId) {
    if (unitId.empty()) return "%";
    std::string name;
    for (size_t i = 0; i < unitId.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(unitId[i]);
        const bool endDot = c == '.' && (i == 0 || i + 1 == unitId.size());
        if (((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.') && !endDot) {
            name += char(c);
        } else if (c == ' ') {
            name += '_';
        } else {
            name += '%';
            name += kHexDigits[c >> 4];
            name += kHexDigits[c & 15];
        }
    }
    return name;
}

std::string TUnitHistory::LegacyUnitFolderName(std::string_view unitId) {
    std::string name;
    for (char c : unitId) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           c == '-' || c == '_' || c == '.';
        name += plain ? c : '_';
    }
    if (!name.empty() && name.front() == '.') name.front() = '_';
    if (!name.empty() && name.back() == '.') name.back() = '_';
    return name.empty() ? "_" : name;
}

std::string TUnitHistory::TimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(time);
    const auto day = floor<days>(secs);
    const year_month_day date(day);
    const hh_mm_ss clock(secs - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()));
    return text;
}

std::string TUnitHistory::Folder() const { return JoinPath(dataFolder_, kHistoryFolderName); }

std::string TUnitHistory::UnitFolder(const std::string& unitFolderName) const {
    return JoinPath(Folder(), unitFolderName);
}

// A folder an earlier version named for `unitId` that this version does not
// give to another identifier: one with a small letter (every other such name
// is also the folder of the identifier with blanks for its "_").
std::optional<std::string> TUnitHistory::LegacyFolderOf(std::string_view unitId) const {
    const std::string name = UnitFolderName(unitId);
    const std::string legacy = LegacyUnitFolderName(unitId);
    const bool own = std::any_of(legacy.begin(), legacy.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (legacy == name || !own || DirectoryExists(UnitFolder(name)) || !FileExists(IndexPath(legacy)) ||
        !HoldsExactly(Folder(), legacy))
        return std::nullopt;
    return legacy;
}

std::string TUnitHistory::UnitFolderNameOf(std::string_view unitId) const {
    return LegacyFolderOf(unitId).value_or(UnitFolderName(unitId));
}

std::string TUnitHistory::IndexPath(const std::string& unitFolderName) const {
    return JoinPath(UnitFolder(unitFolderName), kIndexFileName);
}

std::vector<std::string> TUnitHistory::Units() const {
    std::vector<std::string> units;
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(Folder()), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = PathToUtf8(it->path().filename());
        if (it->is_directory(ec) && (FileExists(IndexPath(name)) || !SnapshotFiles(UnitFolder(name)).empty()))
            units.push_back(name);
    }
    std::sort(units.begin(), units.end());
    return units;
}

std::vector<TSnapshotInfo> TUnitHistory::Snapshots(const std::string& unitFolderName) const {
    std::string warning;
    return Snapshots(unitFolderName, warning);
}

std::vector<TSnapshotInfo> TUnitHistory::Snapshots(const std::string& unitFolderName, std::string& warning) const {
    warning.clear();
    if (!DirectoryExists(UnitFolder(unitFolderName))) return {};
    // Read under the lock, so that a store in progress is seen whole or not
    // at all; a folder this user cannot lock (read only) is read as it is.
    std::string error;
    const auto lock = LockFolder(UnitFolder(unitFolderName), error);
    return ReadSnapshots(unitFolderName, warning);
}

std::vector<TSnapshotInfo> TUnitHistory::ReadSnapshots(const std::string& unitFolderName, std::string& warning) const {
    const std::string folder = UnitFolder(unitFolderName);
    const std::set<std::string> files = SnapshotFiles(folder);
    std::vector<TSnapshotInfo> entries;
    std::string content;
    const bool haveIndex = ReadWholeFile(IndexPath(unitFolderName), content);
    if (content.rfind(kUtf8Bom, 0) == 0) content.erase(0, 3);
    bool damaged = false, stale = false;
    std::set<std::string> listed;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string_view line(content.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (TrimView(line).empty() || line.front() == ';') continue;
        std::vector<std::string> f = SplitTabs(line);
        if (f.size() != size_t(kIndexFields) || !IsSnapshotName(f[4])) {
            damaged = true;
            continue;
        }
        if (!files.count(f[4]) || !listed.insert(f[4]).second) {
            stale = true;
            continue;
        }
        entries.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]), std::move(f[4])});
    }
    // Files the index lost, in the order they were written: by the time in
    // their names, within one second by the time of writing, and where the
    // file system's clock cannot tell them apart by the number a store
    // added to a name it found taken.
    struct TLost {
        fs::file_time_type written;
        int sequence;
        TSnapshotInfo entry;
    };
    std::vector<TLost> lost;
    for (const std::string& file : files)
        if (!listed.count(file))
            if (auto entry = EntryOfFile(folder, file)) {
                std::error_code ec;
                lost.push_back({fs::last_write_time(PathFromUtf8(JoinPath(folder, file)), ec), NameSequence(file),
                                std::move(*entry)});
            }
    std::sort(lost.begin(), lost.end(), [](const TLost& a, const TLost& b) {
        return std::tie(a.entry.Time, a.written, a.sequence, a.entry.File) <
               std::tie(b.entry.Time, b.written, b.sequence, b.entry.File);
    });
    std::vector<TSnapshotInfo> found;
    for (auto& l : lost) found.push_back(std::move(l.entry));
    if (!found.empty()) stale = true;
    if (!found.empty()) {
        entries.insert(entries.end(), found.begin(), found.end());
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TSnapshotInfo& a, const TSnapshotInfo& b) { return a.Time < b.Time; });
    }

    if (!haveIndex && !entries.empty()) warning = "missing";
    else if (damaged) warning = "damaged";
    else if (stale) warning = "out of date";
    if (!warning.empty())
        warning = JoinPath(folder, kIndexFileName) + " was " + warning + ": rebuilt from the " +
                  std::to_string(entries.size()) + " snapshot files";
    return entries;
}

std::string TUnitHistory::Text(const std::string& unitFolderName, const std::string& file) const {
    if (!IsSnapshotName(file)) return {};
    return LoadCipherFile(JoinPath(UnitFolder(unitFolderName), file));
}

TUnitHistory::TResult TUnitHistory::Store(std::string_view unitId, const std::string& event,
                                          const std::string& firmware, const std::string& name,
                                          const std::string& text, std::chrono::system_clock::time_point time) {
    TResult result;
    const std::string unit = UnitFolderName(unitId);
    const std::string folder = UnitFolder(unit);
    if (const auto legacy = LegacyFolderOf(unitId)) {
        // A folder an earlier version named: it moves to the unit's own name
        // (another program may have moved it first).
        std::error_code ec;
        fs::rename(PathFromUtf8(UnitFolder(*legacy)), PathFromUtf8(folder), ec);
    }
    if (!ForceDirectories(folder)) {
        result.Error = "cannot create the folder " + folder;
        return result;
    }
    const auto lock = LockFolder(folder, result.Error);
    if (!lock) return result;

    std::vector<TSnapshotInfo> entries = ReadSnapshots(unit, result.Warning);
    if (!entries.empty() && Text(unit, entries.back().File) == text) {
        if (!result.Warning.empty() && !writeFile_(IndexPath(unit), IndexText(entries))) {
            result.Error = "cannot write " + IndexPath(unit);
            return result;
        }
        result.Outcome = TOutcome::Unchanged;
        return result;
    }

    std::string container;
    if (!TextToContainer(text, container)) {
        result.Error = "cannot pack the configuration of " + unit;
        return result;
    }
    TSnapshotInfo entry{TimeText(time), event, firmware, name, {}};
    const std::string stem = FileStamp(entry.Time) + "-" + LegacyUnitFolderName(event);
    // The name is taken by creating the file: of two programs that chose
    // the same one, only the first gets it.
    entry.File = stem + kSnapshotExtension;
    for (int n = 2; !platform::CreateNewFile(JoinPath(folder, entry.File)); ++n) {
        if (n > kNameTries || !FileExists(JoinPath(folder, entry.File))) {
            result.Error = "cannot create " + JoinPath(folder, entry.File);
            return result;
        }
        entry.File = stem + "-" + std::to_string(n) + kSnapshotExtension;
    }
    const std::string path = JoinPath(folder, entry.File);
    if (!writeFile_(path, container)) {
        RemoveFile(path);
        result.Error = "cannot write " + path;
        return result;
    }

    entries.push_back(entry);
    std::vector<std::string> dropped;
    if (entries.size() > size_t(keep_) + 1) {
        // The first snapshot ever taken stays; the oldest after it go.
        const auto from = entries.begin() + 1;
        const auto to = entries.end() - keep_;
        for (auto it = from; it != to; ++it) dropped.push_back(it->File);
        entries.erase(from, to);
    }
    if (!writeFile_(IndexPath(unit), IndexText(entries))) {
        RemoveFile(path);
        result.Error = "cannot write " + IndexPath(unit);
        return result;
    }
    for (const std::string& file : dropped) RemoveFile(JoinPath(folder, file));
    result.Outcome = TOutcome::Stored;
    result.File = entry.File;
    return result;
}

// --- the data module's side ------------------------------------------------------

std::string TStreamDati::ConfigurationText() {
    TIniText text;
    for (const TCatalogItem& entry : catalogItems_)
        if (!entry.Spec->FromUnitOnly()) entry.Item->SaveToText(&text);
    return text.ToText();
}

std::string TStreamDati::TakeSnapshot(const std::string& event) {
    if (!Proto || !Proto->IsConnected() || catalogItems_.empty()) return {};
    const TIniFile settings(SettingsPath());
    TUnitHistory history(DataFolder, settings.ReadInteger(kHistoryFolderName, "Keep", kDefaultHistoryKeep));
    const TUnitHistory::TResult result =
        history.Store(GetEcuIdText(), event, UnitFirmware, GetConfigName(), ConfigurationText());
    // Each kind of trouble goes to the log every time and is shown once.
    const auto report = [&](const std::string& detail, bool& shown, const char* key, const char* builtIn) {
        std::ofstream log(PathFromUtf8(JoinPath(DataFolder, "History.log")), std::ios::app | std::ios::binary);
        log << TUnitHistory::TimeText(std::chrono::system_clock::now()) << " " << GetEcuIdText() << " " << event
            << ": " << detail << "\r\n";
        if (shown) return;
        shown = true;
        ui_.MessageBox(TMsgKind::Warning, ui_.ApplicationTitle(), LangText(kHistorySection, key, builtIn) + "\n" + detail);
    };
    if (!result.Warning.empty())
        report(result.Warning, historyRebuiltWarned_, "MessHistoryRebuilt",
               "Lo storico della centrale è stato ricostruito dai suoi file.");
    if (result.Outcome != TUnitHistory::TOutcome::Failed) return {};
    report(result.Error, historyWarned_, "MessHistoryError",
           "Impossibile salvare lo storico della centrale; il lavoro prosegue.");
    return result.Error;
}

}  // namespace kuv
