#include "IoData/UnitHistory.h"

#include "IoData/StreamDati.h"
#include "common/FileUtil.h"
#include "common/IniText.h"
#include "files/CipherContainer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kuv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexFileName = "index.txt";
constexpr const char* kIndexHeader =
    "; KUV-Plus unit history, oldest first\r\n; time\tevent\tfirmware\tconfiguration name\tfile\r\n";
constexpr const char* kSnapshotExtension = ".c40";
constexpr int kIndexFields = 5;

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

std::vector<std::string> SplitTabs(std::string_view line) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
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

void RemoveFile(const std::string& path) {
    std::error_code ec;
    fs::remove(PathFromUtf8(path), ec);
}

}  // namespace

TUnitHistory::TUnitHistory(std::string dataFolder, int keep, TWriteFile writeFile)
    : dataFolder_(std::move(dataFolder)),
      keep_(std::max(keep, 1)),
      writeFile_(writeFile ? std::move(writeFile) : TWriteFile(WriteWholeFileAtomic)) {}

std::string TUnitHistory::UnitFolderName(std::string_view unitId) {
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

std::string TUnitHistory::IndexPath(const std::string& unitFolderName) const {
    return JoinPath(UnitFolder(unitFolderName), kIndexFileName);
}

std::vector<std::string> TUnitHistory::Units() const {
    std::vector<std::string> units;
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(Folder()), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = PathToUtf8(it->path().filename());
        if (it->is_directory(ec) && FileExists(IndexPath(name))) units.push_back(name);
    }
    std::sort(units.begin(), units.end());
    return units;
}

std::vector<TSnapshotInfo> TUnitHistory::Snapshots(const std::string& unitFolderName) const {
    std::vector<TSnapshotInfo> entries;
    std::string content;
    if (!ReadWholeFile(IndexPath(unitFolderName), content)) return entries;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string_view line(content.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';') continue;
        std::vector<std::string> f = SplitTabs(line);
        if (f.size() != size_t(kIndexFields) || !IsSnapshotName(f[4])) continue;
        entries.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]), std::move(f[4])});
    }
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
    if (!ForceDirectories(folder)) {
        result.Error = "cannot create the folder " + folder;
        return result;
    }
    std::vector<TSnapshotInfo> entries = Snapshots(unit);
    if (!entries.empty() && Text(unit, entries.back().File) == text) {
        result.Outcome = TOutcome::Unchanged;
        return result;
    }

    std::string container;
    if (!TextToContainer(text, container)) {
        result.Error = "cannot pack the configuration of " + unit;
        return result;
    }
    TSnapshotInfo entry{TimeText(time), event, firmware, name, {}};
    const std::string stem = FileStamp(entry.Time) + "-" + UnitFolderName(event);
    entry.File = stem + kSnapshotExtension;
    for (int n = 2; FileExists(JoinPath(folder, entry.File)); ++n)
        entry.File = stem + "-" + std::to_string(n) + kSnapshotExtension;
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
    if (result.Outcome != TUnitHistory::TOutcome::Failed) return {};

    std::ofstream log(PathFromUtf8(JoinPath(DataFolder, "History.log")), std::ios::app | std::ios::binary);
    log << TUnitHistory::TimeText(std::chrono::system_clock::now()) << " " << GetEcuIdText() << " " << event
        << ": " << result.Error << "\r\n";
    if (!historyWarned_) {
        historyWarned_ = true;
        ui_.MessageBox(TMsgKind::Warning, ui_.ApplicationTitle(),
                       LangText(kHistorySection, "MessHistoryError",
                                "Impossibile salvare lo storico della centrale; il lavoro prosegue.") +
                           "\n" + result.Error);
    }
    return result.Error;
}

}  // namespace kuv
