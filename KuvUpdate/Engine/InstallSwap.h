// All-or-nothing installation of the staged files: either every file is
// installed or every installed file stays as it was, also when the program
// dies half-way.
//
//   1. plan: a temporary and a backup name beside every destination, the
//      folders that are missing;
//   2. the journal is written (state "swapping") and forced to disk;
//   3. the folders are made; each staged file is copied to its temporary
//      name, forced to disk, its size checked, given the old file's
//      permissions and the entry's date;
//   4. file by file: destination -> backup (when it exists), temporary ->
//      destination;
//   5. the journal is rewritten as "committed"; the backups are removed,
//      then the journal.
//
// A failure (or Cancel) before step 5 rolls back: every backup goes back to
// its destination, a destination that did not exist before is removed, the
// temporaries and the folders made are removed. A journal found at the
// start of a later run is finished the same way: "swapping" is rolled back,
// "committed" has its remaining backups removed.
//
// Journal "install.journal" in the staging folder: UTF-8 lines, fields
// separated by a tab (no path of the installation holds a control
// character):
//
//   KUV-Update journal 1
//   state   swapping | committed
//   folder  <path>                                  a folder step 3 makes
//   file    <destination> <temporary> <backup> <1 | 0: the destination existed>
//
// Every path of a journal lies inside one of the installation's folders (the
// program and the documents folder); recovery refuses a journal with any
// other path and leaves it, touching nothing.
#pragma once

#include "KuvUpdate/Engine/FileSystem.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kuv::update {

struct TSwapFile {
    std::string source;       // the staged (or unpacked) file
    std::string destination;  // where it is installed
    TFileTime time = 0;       // the date it is installed with
};

class TInstallSwap {
public:
    // `folders`: the absolute folders the installation may write in.
    TInstallSwap(std::string journalPath, std::vector<std::string> folders, TFileSystem& fileSystem)
        : journalPath_(std::move(journalPath)), folders_(std::move(folders)), fs_(fileSystem) {}

    struct TResult {
        bool installed = false;
        std::optional<size_t> failedFile;  // the file that could not be prepared or swapped in
        bool cancelled = false;
        bool journalFailed = false;        // the journal could not be written or finished
    };

    // Installs all `files` or none. `proceed` runs before each file is
    // prepared (events, the user's Cancel); false stops and rolls back.
    TResult Install(const std::vector<TSwapFile>& files, const std::function<bool()>& proceed);

    // Finishes an installation a journal tells of. True when there was none
    // or it was finished; false leaves the journal for the next run.
    bool Recover();
    bool JournalExists() const;

private:
    struct TPlannedFile {
        std::string destination, temporary, backup;
        bool existed = false;
    };
    struct TPlan {
        bool committed = false;
        std::vector<std::string> folders;  // outermost first
        std::vector<TPlannedFile> files;
    };

    bool WriteJournal(const TPlan& plan);
    std::optional<TPlan> ReadJournal() const;
    // Puts every old file back and removes what the installation added.
    bool RollBack(const TPlan& plan);
    // Removes the backups of a committed installation, then the journal.
    bool Finish(const TPlan& plan);

    bool Confined(const std::string& path) const;

    std::string journalPath_;
    std::vector<std::string> folders_;
    TFileSystem& fs_;
};

}  // namespace kuv::update
