/*
 * Turns an update catalogue into placed files. CatalogueLines decodes the catalogue's bytes by
 * byte order mark (UTF-8, UTF-16 in either byte order, else Cp1252ToUtf8) and splits lines;
 * ParseCatalogueLine reads each "path,date,size" line; PlaceEntry maps a path onto a destination
 * under the program or documents folder and a file in the staging folder, refusing names that
 * leave their folder or would land on the updater's own files. TPlacementCheck runs name checks on
 * the part of each file below its folder. TUpdateList collects entries, keeping per destination
 * only the newest one that is newer than the installed file, and refuses staging name clashes.
 */
#include "KuvUpdate/Engine/Catalogue.h"

#include "KuvUpdate/Engine/Publication.h"
#include "KuvUpdate/Engine/UpdateLog.h"
#include "common/CodePage.h"
#include "common/FileUtil.h"
#include "common/Text.h"
#include "common/platform/Process.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kuv::update {

namespace {

constexpr char kSeparator = char(std::filesystem::path::preferred_separator);

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    // A trailing odd byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto unit = [&](size_t at) {
            const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
            return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
        };
        uint32_t cp = unit(i);
        // Example: D83D followed by DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a lone surrogate
        AppendUtf8(out, cp);
    }
    return out;
}

std::optional<int> Digits(std::string_view text, size_t at, size_t count) {
    int value = 0;
    // The caller must keep at + count within the text; ParseCatalogueLine ensures a date of at
    // least 16 characters before reading up to that position.
    for (size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool OnlyDotsAndBlanks(std::string_view component) {
    return std::all_of(component.begin(), component.end(), [](char c) { return c == '.' || c == ' '; });
}

std::string Absolute(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(PathFromUtf8(folder), error);
    // On failure the folder is kept as given.
    return error ? folder : PathToUtf8(path.lexically_normal());
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// ".dl_" -> ".dll", ".ex_" -> ".exe" (case as written); other names unchanged.
std::string UnpackedName(std::string name) {
    if (EndsWith(name, ".dl_")) name.back() = 'l';
    else if (EndsWith(name, ".ex_")) name.back() = 'e';
    return name;
}

bool IsInside(const std::string& folder, const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(folder).lexically_normal();
    const fs::path path = fs::path(file).lexically_normal();
    auto b = base.begin(), p = path.begin();
    // A folder ending in a separator normalises to a last empty component, where the comparison
    // stops.
    for (; b != base.end() && !b->empty(); ++b, ++p)
        if (p == path.end() || *p != *b) return false;
    // The file needs one further non-empty component, so the folder itself is not inside;
    // lexically_normal has already folded "..", so a path climbing out fails the comparison.
    return p != path.end() && !p->empty();
}

std::string Join(const std::vector<std::string_view>& components, size_t from) {
    std::string joined;
    for (size_t i = from; i < components.size(); ++i) {
        if (i > from) joined += kSeparator;
        joined += components[i];
    }
    return joined;
}

}  // namespace

std::string FolderWithSeparator(std::string folder) {
    if (folder.empty() || folder.back() != kSeparator) folder += kSeparator;
    return folder;
}

TUpdateFolders FoldersOf(const std::string& programFolder, const std::string& documentsFolder) {
    TUpdateFolders folders;
    folders.program = FolderWithSeparator(Absolute(programFolder));
    folders.documents = FolderWithSeparator(Absolute(documentsFolder));
    folders.staging = folders.program + "Update" + kSeparator;
    return folders;
}

std::vector<std::string> CatalogueLines(std::string_view bytes) {
    std::string text;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") text = std::string(bytes.substr(3));
    else if (bytes.substr(0, 2) == "\xFF\xFE") text = Utf16ToUtf8(bytes.substr(2), false);
    else if (bytes.substr(0, 2) == "\xFE\xFF") text = Utf16ToUtf8(bytes.substr(2), true);
    else text = Cp1252ToUtf8(bytes);

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // CR LF counts as one line end; empty lines in between are kept as empty strings, while a
        // final line end adds none.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

std::optional<TCatalogueLine> ParseCatalogueLine(std::string_view line, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    // The path ends at the first comma and the date at the second, so a path cannot hold a comma
    // and everything after the second comma is the size.
    const size_t first = line.find(',');
    if (first == std::string_view::npos) return refuse("no date");
    const size_t second = line.find(',', first + 1);
    if (second == std::string_view::npos) return refuse("no size");

    TCatalogueLine entry;
    entry.path = std::string(line.substr(0, first));
    std::replace(entry.path.begin(), entry.path.end(), '/', '\\');
    if (entry.path.empty()) return refuse("no path");

    const std::string_view date = line.substr(first + 1, second - first - 1);
    if (date.size() < 16) return refuse("date too short");
    // The date is read at fixed positions as DD?MM?YYYY?hh?mm (day 0, month 3, year 6, hour 11,
    // minute 14); the characters between the numbers are not checked.
    const auto day = Digits(date, 0, 2), month = Digits(date, 3, 2), year = Digits(date, 6, 4),
               hour = Digits(date, 11, 2), minute = Digits(date, 14, 2);
    if (!day || !month || !year || !hour || !minute) return refuse("date not decimal");
    // A day up to 31 passes here in any month; LocalToFileTime failing below is the other way to
    // "no calendar date".
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *year < 1970)
        return refuse("no calendar date");
    entry.date = {*year, *month, *day, *hour, *minute, 0};
    const auto time = LocalToFileTime(entry.date);
    if (!time) return refuse("no calendar date");
    entry.time = *time;

    std::string_view size = line.substr(second + 1);
    while (!size.empty() && (size.front() == ' ' || size.front() == '\t')) size.remove_prefix(1);
    while (!size.empty() && (size.back() == ' ' || size.back() == '\t')) size.remove_suffix(1);
    // At most 19 digits keeps the value below 10^19, which a uint64_t holds.
    if (size.empty() || size.size() > 19) return refuse("size not a whole number");
    for (char c : size) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return refuse("size not a whole number");
        entry.size = entry.size * 10 + uint64_t(c - '0');
    }
    return entry;
}

std::optional<TPlacement> PlaceEntry(std::string_view path, const TUpdateFolders& folders, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (path.empty()) return refuse("empty path");
    if (IsSeparator(path.front())) return refuse("path begins with a separator");
    std::vector<std::string_view> components;
    size_t start = 0;
    // Running up to i == size pushes the last component; a doubled or trailing separator yields an
    // empty component, refused below.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i])) continue;
        components.push_back(path.substr(start, i - start));
        start = i + 1;
    }
    for (std::string_view c : components) {
        if (c.empty()) return refuse("empty path component");
        // This covers "." and ".." as well as any name of only dots and blanks.
        if (OnlyDotsAndBlanks(c)) return refuse("path component of dots and blanks");
        for (char ch : c) {
            if (ch == ':') return refuse("colon in path");
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return refuse("control character in path");
        }
    }

    TPlacement place;
    const std::string_view head = components.front();
    // A head of "update" or "config" picks the program or documents folder and is dropped; any
    // other path, or a single component, goes whole under the program folder. The head is compared
    // with letter case.
    if (components.size() > 1 && head == "update") place.destination = folders.program + Join(components, 1);
    else if (components.size() > 1 && head == "config") place.destination = folders.documents + Join(components, 1);
    else place.destination = folders.program + Join(components, 0);
    place.destination = UnpackedName(place.destination);

    // Example, with '\' as separator: "update\bin\a.dl_" gives destination program folder +
    // "bin\a.dll", staging name "bin\a.dl_", packed, staged file staging folder + "bin\a.dl_" and
    // unpacked file staging folder + "bin\a.dll".
    place.stagingName = Join(components, components.size() > 1 ? 1 : 0);
    // Any name ending in '_' counts as packed, but UnpackedName renames only ".dl_" and ".ex_";
    // for other names the unpacked file equals the staged one.
    place.packed = place.stagingName.back() == '_';
    place.stagedFile = folders.staging + place.stagingName;
    place.unpackedFile = place.packed ? UnpackedName(place.stagedFile) : place.stagedFile;

    const std::string updaterCopy = platform::ProgramFileName("Update");
    // The unpacked form is compared as well, so a packed name that unpacks to one of these kept
    // names is refused too.
    for (const std::string& kept : {std::string(kCatalogueFileName), std::string(kJournalFileName), updaterCopy})
        if (SameText(place.stagingName, kept) ||
            SameText(UnpackedName(place.stagingName), kept))
            return refuse("staging name kept for the updater");

    // The staging folder holds the journal, the catalogue and the running
    // copy; a file written there could change what a later run does.
    if (StartsWithNoCase(place.destination + kSeparator, folders.staging))
        return refuse("destination inside the staging folder");
    for (const char* own : {kLogFileName, kSerialFileName})
        if (SameText(place.destination, folders.program + own)) return refuse("destination is the updater's own file");

    const bool inDocuments = components.size() > 1 && head == "config";
    // A last check on normalised paths, each file against the folder it was built from.
    if (!IsInside(inDocuments ? folders.documents : folders.program, place.destination) ||
        !IsInside(folders.staging, place.stagedFile) || !IsInside(folders.staging, place.unpackedFile))
        return refuse("outside its folder");
    return place;
}

TPlacementCheck::TPlacementCheck(const TUpdateFolders& folders)
    : folders_(folders), program_(folders.program), documents_(folders.documents), staging_(folders.staging) {}

std::string TPlacementCheck::Refusal(const TPlacement& place) const {
    // PlaceEntry made each file as its folder + the catalogue's part.
    auto below = [](const TNameCheck& check, const std::string& folder, const std::string& file) {
        // The folder prefix is cut off so each check sees only the catalogue's part.
        return check.Refusal(std::string_view(file).substr(folder.size()));
    };
    // A documents destination is told by its prefix, compared with letter case.
    const bool inDocuments = place.destination.compare(0, folders_.documents.size(), folders_.documents) == 0;
    std::string refusal = inDocuments ? below(documents_, folders_.documents, place.destination)
                                      : below(program_, folders_.program, place.destination);
    // Staged and unpacked files are checked only once the destination passed; the first refusal
    // wins and an empty string means accepted.
    if (refusal.empty()) refusal = below(staging_, folders_.staging, place.stagedFile);
    if (refusal.empty()) refusal = below(staging_, folders_.staging, place.unpackedFile);
    return refusal;
}

TUpdateList::TAdded TUpdateList::Add(TUpdateEntry entry, TFileSystem& fileSystem) {
    // An entry for a destination already listed must be strictly newer, and then replaces the old
    // one.
    if (const auto same = byDestination_.find(entry.place.destination); same != byDestination_.end()) {
        if (entry.time <= slots_[same->second].time) return TAdded::NotNewer;
        Drop(same->second);
    }
    // An entry no newer than the installed file is refused; any entry dropped above was older
    // still.
    if (const auto installed = fileSystem.LastWriteTime(entry.place.destination);
        installed && entry.time <= *installed)
        return TAdded::UpToDate;
    // Keys are lower-cased so clashes are found without regard to letter case; Drop already
    // removed the replaced entry's names, so it cannot clash with its successor.
    const std::string staged = LowerCase(entry.place.stagedFile), unpacked = LowerCase(entry.place.unpackedFile);
    if (byStaged_.count(staged) || byStaged_.count(unpacked)) return TAdded::StagingClash;
    // Slots are only appended, and erased only by Clear, so indices held in the maps stay valid.
    const size_t slot = slots_.size();
    byDestination_[entry.place.destination] = slot;
    byStaged_[staged] = slot;
    byStaged_[unpacked] = slot;
    totalBytes_ += entry.size;
    slots_.push_back(std::move(entry));
    stale_ = true;
    return TAdded::Added;
}

void TUpdateList::Drop(size_t slot) {
    // Only the maps and the byte total forget the slot; it stays in slots_, and Entries leaves it
    // out.
    const TUpdateEntry& old = slots_[slot];
    totalBytes_ -= old.size;
    byDestination_.erase(old.place.destination);
    byStaged_.erase(LowerCase(old.place.stagedFile));
    byStaged_.erase(LowerCase(old.place.unpackedFile));
    stale_ = true;
}

const std::vector<TUpdateEntry>& TUpdateList::Entries() const {
    if (stale_) {
        entries_.clear();
        for (size_t i = 0; i < slots_.size(); ++i) {
            // A slot is listed only while its destination still maps to it, so entries keep the
            // order they were added in.
            const auto listed = byDestination_.find(slots_[i].place.destination);
            if (listed != byDestination_.end() && listed->second == i) entries_.push_back(slots_[i]);
        }
        stale_ = false;
    }
    return entries_;
}

void TUpdateList::Clear() {
    slots_.clear();
    byDestination_.clear();
    byStaged_.clear();
    entries_.clear();
    stale_ = false;
    totalBytes_ = 0;
}

}  // namespace kuv::update
