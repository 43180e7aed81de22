// The catalogue of the distributor's files, and the list of those newer
// than the installed ones.
//
// The server path "download\kuv-plus\list.aspx" answers with a text, one
// entry per line, in Windows-1252 unless a byte-order mark says UTF-8 or
// UTF-16:
//
//   update/KUV-Plus.ex_,01/02/2024 10:30:00,123456
//   path               date                size
//
//   field  content
//   path   the file below "download/kuv-plus/" on the server, "/" separated;
//          its first component says where it goes:
//            update/<rest>   program folder + rest
//            config/<rest>   documents folder + rest
//            anything else   program folder + the whole path
//          ".dl_" / ".ex_" at the end: a packed block that unpacks to the
//          ".dll" / ".exe" of that name
//   date   characters 1-2 day, 4-5 month, 7-10 year, 12-13 hour, 15-16
//          minute (the machine's local time); the characters between them
//          and the seconds are not read
//   size   the file's size in bytes, decimal
//
// The path is the text before the first comma, the date the text up to the
// second, the size the rest of the line. A line that lacks a field, whose
// date is no calendar date, whose size is no whole number, or whose path
// could leave its folder, is refused.
//
// Staging: every file is downloaded into the staging folder (program
// folder + "Update/") under its staging name, the path without its first
// component (the whole path when it has only one); a packed file is
// unpacked beside it.
#pragma once

#include "KuvUpdate/Engine/FileSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kuv::update {

inline constexpr const char* kCatalogueServerPath = "download\\kuv-plus\\list.aspx";
inline constexpr const char* kFilesServerFolder = "download\\kuv-plus\\";
// Files the updater keeps in the staging folder beside the staged ones: the
// catalogue while it is read, the installation's journal, and the running
// copy of the updater (ProgramFileName("Update")).
inline constexpr const char* kCatalogueFileName = "list.txt";
inline constexpr const char* kJournalFileName = "install.journal";

// Folders of one updater run, each with its trailing separator.
struct TUpdateFolders {
    std::string program;
    std::string documents;
    std::string staging;  // program + "Update" + separator
};

// `folder` ending in the platform's separator.
std::string FolderWithSeparator(std::string folder);
// The folders of a program folder and a documents folder, made absolute
// (a relative folder is taken from the current folder once, here).
TUpdateFolders FoldersOf(const std::string& programFolder, const std::string& documentsFolder);

struct TCatalogueLine {
    std::string path;  // components separated by "\"
    TLocalDateTime date;
    TFileTime time = 0;  // the date on the machine's clock
    uint64_t size = 0;
};

// The catalogue's lines as UTF-8, split at CR LF, LF or CR.
std::vector<std::string> CatalogueLines(std::string_view bytes);

// One line taken apart; none, with the reason in `why`, for a malformed line.
std::optional<TCatalogueLine> ParseCatalogueLine(std::string_view line, std::string* why = nullptr);

// Where an entry goes.
struct TPlacement {
    std::string destination;   // the installed file
    std::string stagingName;   // relative to the staging folder, platform separators
    std::string stagedFile;    // staging folder + staging name
    std::string unpackedFile;  // a packed file's unpacked form; the staged file itself otherwise
    bool packed = false;       // the staging name ends in "_"
};

// The placement of a catalogue path ("\" or "/" separated); none, with the
// reason in `why`, when a component is empty, ".", "..", only dots and
// blanks, or holds a colon or a control character, when the path begins
// with a separator, when its staging name is one the updater keeps for
// itself, when the destination lies in the staging folder or is one of the
// updater's own files beside the program (its log, its accepted serial), or
// when the result would lie outside its folder.
std::optional<TPlacement> PlaceEntry(std::string_view path, const TUpdateFolders& folders,
                                     std::string* why = nullptr);

// Whether the file systems can hold an entry's files (its destination, its
// staged file and that file's unpacked form). An entry they cannot hold is
// refused at the search: it could never be installed, and would keep every
// other file from being installed.
class TPlacementCheck {
public:
    explicit TPlacementCheck(const TUpdateFolders& folders);
    // Why not, in words (TNameCheck); "" when they can.
    std::string Refusal(const TPlacement& place) const;

private:
    TUpdateFolders folders_;
    TNameCheck program_, documents_, staging_;
};

struct TUpdateEntry {
    std::string serverPath;  // below kFilesServerFolder, "\" separated
    TFileTime time = 0;
    uint64_t size = 0;
    std::string sha256;  // from the signed list of sums (Publication.h)
    TPlacement place;
};

// The files to install, built from the catalogue entry by entry; each
// entry is compared through hashes of destinations and staged names, so a
// catalogue is read in linear time.
class TUpdateList {
public:
    enum class TAdded {
        Added,            // listed (replacing an older entry for the same destination, if any)
        NotNewer,         // an entry for the same destination is at least as new
        UpToDate,         // the installed file is at least as new
        StagingClash,     // another entry stages to the same file for another destination
    };

    // Compares one entry with the list and the installed file and lists it
    // when it is needed.
    TAdded Add(TUpdateEntry entry, TFileSystem& fileSystem);

    void Clear();
    bool Empty() const { return byDestination_.empty(); }
    // The listed entries in the order they were added.
    const std::vector<TUpdateEntry>& Entries() const;
    // The sum of the listed sizes.
    uint64_t TotalBytes() const { return totalBytes_; }

private:
    void Drop(size_t slot);

    // Every entry added; a replaced one is dropped from the maps only.
    std::vector<TUpdateEntry> slots_;
    std::unordered_map<std::string, size_t> byDestination_;
    std::unordered_map<std::string, size_t> byStaged_;  // staged and unpacked file, letters folded
    mutable std::vector<TUpdateEntry> entries_;
    mutable bool stale_ = false;
    uint64_t totalBytes_ = 0;
};

}  // namespace kuv::update
