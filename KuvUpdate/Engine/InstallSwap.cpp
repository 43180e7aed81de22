/*
 * Installs a set of staged files all-or-nothing. Install builds a TPlan of temporary and backup
 * names, records it with WriteJournal, copies every file before swapping any, then commits by
 * rewriting the journal; every failure goes through RollBack. Recover reads a journal left by an
 * earlier run and either finishes or rolls it back. ReadJournal accepts only paths that Confined
 * places inside folders_, so a journal it cannot check is left alone.
 */
#include "KuvUpdate/Engine/InstallSwap.h"

#include "common/FileUtil.h"
#include "common/Text.h"

#include <algorithm>
#include <filesystem>
#include <random>

namespace kuv::update {

namespace {

constexpr const char* kJournalHeader = "KUV-Update journal 1";

// Builds eight lowercase hex digits, each from the low four bits of a random_device draw. One
// Install shares the token across all its files, so x.dll gets x.dll.~new-<token> and
// x.dll.~old-<token>.
std::string RandomToken() {
    std::random_device random;
    std::string token;
    for (int i = 0; i < 8; ++i) token += kHexDigitsLower[random() & 15];
    return token;
}

// The folders above `file` where nothing of that name exists yet, outermost
// first.
std::vector<std::string> MissingFolders(const std::string& file) {
    std::vector<std::string> missing;
    std::filesystem::path folder = PathFromUtf8(file).parent_path();
    std::error_code error;
    // The walk stops at the first folder that exists. A failed existence check also stops it, so
    // that folder is treated as existing.
    while (!folder.empty() && !std::filesystem::exists(folder, error) && !error) {
        // Inserting at the front keeps the order outermost first, and RollBack walks it backwards,
        // so inner folders are removed before their parents.
        missing.insert(missing.begin(), PathToUtf8(folder));
        // At a root, parent_path() returns the same path, and without this break the loop would
        // never end.
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return missing;
}

}  // namespace

bool TInstallSwap::Confined(const std::string& path) const {
    namespace fs = std::filesystem;
    const fs::path file = PathFromUtf8(path);
    if (!file.is_absolute()) return false;
    const fs::path normal = file.lexically_normal();
    for (const std::string& folder : folders_) {
        fs::path base = PathFromUtf8(folder).lexically_normal();
        if (!base.has_filename()) base = base.parent_path();
        const fs::path relative = normal.lexically_relative(base);
        if (!relative.empty() && *relative.begin() != ".." && relative != ".") return true;
    }
    return false;
}

bool TInstallSwap::JournalExists() const { return FileExists(journalPath_); }

bool TInstallSwap::WriteJournal(const TPlan& plan) {
    std::string text = std::string(kJournalHeader) + "\n";
    // The state line comes straight after the header. ReadJournal needs it before it accepts the
    // journal.
    text += std::string("state\t") + (plan.committed ? "committed" : "swapping") + "\n";
    for (const std::string& folder : plan.folders) text += "folder\t" + folder + "\n";
    for (const TPlannedFile& f : plan.files)
        text += "file\t" + f.destination + "\t" + f.temporary + "\t" + f.backup + "\t" + (f.existed ? "1" : "0") +
                "\n";
    // Written beside and renamed over, so a journal is never half-written.
    const std::string next = journalPath_ + ".new";
    return fs_.WriteFlushed(next, text) && fs_.Rename(next, journalPath_);
}

std::optional<TInstallSwap::TPlan> TInstallSwap::ReadJournal() const {
    std::string text;
    if (!ReadWholeFile(journalPath_, text)) return std::nullopt;
    TPlan plan;
    bool header = false, state = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!header) {
            // A first line other than the exact header rejects the whole journal.
            if (line != kJournalHeader) return std::nullopt;
            header = true;
            continue;
        }
        const std::vector<std::string> f = SplitTabs(line);
        // Each line must match one of the three shapes exactly, with that field count and valid
        // paths; anything else rejects the whole journal. When there are several state lines, the
        // last one wins.
        if (f[0] == "state" && f.size() == 2 && (f[1] == "swapping" || f[1] == "committed")) {
            plan.committed = f[1] == "committed";
            state = true;
        } else if (f[0] == "folder" && f.size() == 2 && Confined(f[1])) {
            plan.folders.push_back(f[1]);
        } else if (f[0] == "file" && f.size() == 5 && Confined(f[1]) && Confined(f[2]) && Confined(f[3]) &&
                   (f[4] == "0" || f[4] == "1")) {
            plan.files.push_back({f[1], f[2], f[3], f[4] == "1"});
        } else {
            return std::nullopt;
        }
    }
    if (!header || !state) return std::nullopt;
    return plan;
}

bool TInstallSwap::RollBack(const TPlan& plan) {
    bool ok = true;
    // Works in reverse plan order and keeps going after a failure, so as much as possible is
    // restored.
    for (auto f = plan.files.rbegin(); f != plan.files.rend(); ++f) {
        if (FileExists(f->backup)) {
            ok = fs_.Rename(f->backup, f->destination) && ok;
        } else if (!f->existed && !FileExists(f->temporary) && FileExists(f->destination)) {
            // Its temporary is gone, so this is the new file swapped in.
            ok = fs_.Remove(f->destination) && ok;
        }
        // Removing the temporary runs for every file, whichever branch above was taken.
        ok = fs_.Remove(f->temporary) && ok;
    }
    for (auto folder = plan.folders.rbegin(); folder != plan.folders.rend(); ++folder)
        if (DirectoryExists(*folder)) fs_.Remove(*folder);  // only when empty: a folder someone filled stays
    // The journal is deleted only when every file step succeeded, so Recover retries an incomplete
    // rollback on the next run.
    if (ok) ok = fs_.Remove(journalPath_) && fs_.Remove(journalPath_ + ".new");
    return ok;
}

bool TInstallSwap::Finish(const TPlan& plan) {
    bool ok = true;
    // Tries every backup even after one fails.
    for (const TPlannedFile& f : plan.files) ok = fs_.Remove(f.backup) && ok;
    // A backup that cannot go yet (a program still running from it on some
    // systems) keeps the journal for the next run.
    return ok && fs_.Remove(journalPath_) && fs_.Remove(journalPath_ + ".new");
}

bool TInstallSwap::Recover() {
    if (!JournalExists()) return true;
    const std::optional<TPlan> plan = ReadJournal();
    // An unreadable or refused journal returns false without touching any file.
    if (!plan) return false;
    return plan->committed ? Finish(*plan) : RollBack(*plan);
}

TInstallSwap::TResult TInstallSwap::Install(const std::vector<TSwapFile>& files,
                                            const std::function<bool()>& proceed) {
    TResult result;
    TPlan plan;
    const std::string token = RandomToken();
    for (const TSwapFile& file : files) {
        for (const std::string& folder : MissingFolders(file.destination))
            if (std::find(plan.folders.begin(), plan.folders.end(), folder) == plan.folders.end())
                plan.folders.push_back(folder);
        // existed is captured here, before any change. RollBack relies on it to tell a new file
        // from a restored one.
        plan.files.push_back({file.destination, file.destination + ".~new-" + token,
                              file.destination + ".~old-" + token, FileExists(file.destination)});
    }
    // The journal reaches disk before anything is changed, so a crash after this point can always
    // be recovered.
    if (!WriteJournal(plan)) {
        fs_.Remove(journalPath_ + ".new");
        result.journalFailed = true;
        return result;
    }
    // Records which file failed and rolls back. If the rollback is incomplete, the journal stays
    // and journalFailed is set.
    auto fail = [&](std::optional<size_t> file) {
        result.failedFile = file;
        if (!RollBack(plan)) result.journalFailed = true;
        return result;
    };

    // Every file is prepared before any is swapped, so a failure in this loop leaves every
    // destination untouched.
    for (size_t i = 0; i < files.size(); ++i) {
        if (proceed && !proceed()) {
            result.cancelled = true;
            return fail(std::nullopt);
        }
        const TPlannedFile& planned = plan.files[i];
        const std::string folder = PathToUtf8(PathFromUtf8(planned.destination).parent_path());
        if (!ForceDirectories(folder) || !fs_.CopyFlushed(files[i].source, planned.temporary)) return fail(i);
        const auto size = fs_.FileSize(planned.temporary);
        // A missing size, or one that differs from the source, counts as a failed copy.
        if (!size || size != fs_.FileSize(files[i].source)) return fail(i);
        if (planned.existed && !fs_.CopyPermissions(planned.destination, planned.temporary)) return fail(i);
        if (!fs_.SetLastWriteTime(planned.temporary, files[i].time)) return fail(i);
    }
    // Each old file is moved to its backup before the new one takes its name.
    for (size_t i = 0; i < files.size(); ++i) {
        const TPlannedFile& planned = plan.files[i];
        if (planned.existed && !fs_.Rename(planned.destination, planned.backup)) return fail(i);
        if (!fs_.Rename(planned.temporary, planned.destination)) return fail(i);
    }

    plan.committed = true;
    if (!WriteJournal(plan)) {
        // The journal on disk still says swapping, so rolling back matches what Recover would do.
        plan.committed = false;
        return fail(std::nullopt);
    }
    result.installed = true;
    // installed stays true because the swap is committed. Leftover backups are removed by a later
    // Recover.
    if (!Finish(plan)) result.journalFailed = true;
    return result;
}

}  // namespace kuv::update
