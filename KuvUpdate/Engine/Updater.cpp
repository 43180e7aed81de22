#include "KuvUpdate/Engine/Updater.h"

#include "KuvUpdate/Engine/InstallSwap.h"
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "common/FileUtil.h"
#include "common/PackedBlock.h"

#include <filesystem>

namespace kuv::update {

namespace {

const std::string kSeparator(1, char(std::filesystem::path::preferred_separator));

}  // namespace

std::string UserDataFolder(const std::string& runningFolder, const std::optional<std::string>& documents) {
    const std::string folder = FolderWithSeparator(documents ? *documents : runningFolder) + "KUV-Plus";
    ForceDirectories(folder);
    return FolderWithSeparator(folder);
}

TUpdateFolders WizardFolders(const std::string& runningFolder, const std::optional<std::string>& documents) {
    std::string program = FolderWithSeparator(runningFolder);
    if (const size_t at = program.find(kSeparator + "Update"); at != std::string::npos)
        program = program.substr(0, at + 1);
    return FoldersOf(program, UserDataFolder(runningFolder, documents));
}

bool UnpackFile(const std::string& packedFile, const std::string& outputFile) {
    std::string block, data;
    return ReadWholeFile(packedFile, block) && LzmaUnpack(block, data) && WriteWholeFileAtomic(outputFile, data);
}

TUpdater::TUpdater(TUpdateFolders folders, TUpdateSettings settings, int languageBlock, TUpdateObserver& observer,
                   TFileSystem& fileSystem)
    : folders_(std::move(folders)),
      block_(languageBlock),
      observer_(observer),
      fs_(fileSystem),
      downloader_(std::move(settings), log_, observer) {}

std::string TUpdater::Text(int n) const { return UpdateText(block_, n); }

bool TUpdater::RecoverInterruptedInstall() {
    TInstallSwap swap(folders_.staging + kJournalFileName, fs_);
    if (!swap.JournalExists()) return true;
    log_.Add("RecoverInstall");
    if (swap.Recover()) return true;
    log_.Error("RecoverInstall");
    return false;
}

TSearchResult TUpdater::Search() {
    RecoverInterruptedInstall();
    list_.Clear();
    observer_.SetLabel(TLabel::SearchStep, Text(txConnecting));
    observer_.SetLabel(TLabel::SearchPath, "");
    observer_.Repaint();
    bool error = true;
    if (downloader_.OpenInternet()) {
        observer_.SetLabel(TLabel::SearchStep, Text(txConnected));
        observer_.Repaint();
        error = false;
        if (!FetchCatalogue()) {
            observer_.CatalogueUnavailable(Text(txNoCatalogue));
            error = true;
        }
        observer_.SetLabel(TLabel::SearchStep, Text(txDisconnecting));
        observer_.SetLabel(TLabel::SearchPath, "");
        observer_.Repaint();
        downloader_.CloseInternet();
        observer_.SetLabel(TLabel::SearchStep, Text(txDisconnected));
        observer_.Repaint();
    }
    const TSearchResult result = !list_.Empty() ? TSearchResult::Found
                                 : error        ? TSearchResult::Failed
                                                : TSearchResult::NothingNew;
    observer_.SetLabel(TLabel::SearchStep, "");
    observer_.SetLabel(TLabel::SearchPath, "");
    observer_.Repaint();
    return result;
}

bool TUpdater::FetchCatalogue() {
    observer_.SetLabel(TLabel::SearchStep, Text(txRequestingFiles));
    observer_.SetLabel(TLabel::SearchPath, "");
    observer_.Repaint();
    log_.Add("DownloadListFile");
    // In the staging folder: a "list.txt" of the user's in the current
    // folder stays untouched.
    const std::string listFile = folders_.staging + kCatalogueFileName;
    ForceDirectories(folders_.staging);
    if (!downloader_.DownloadFile(kCatalogueServerPath, listFile, 0)) {
        log_.Error("DownloadListFile");
        fs_.Remove(listFile);
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(listFile, bytes)) {
        log_.Error("FileListExists");
        return false;
    }
    observer_.SetLabel(TLabel::SearchStep, Text(txFilesReceived));
    observer_.Repaint();
    const std::vector<std::string> lines = CatalogueLines(bytes);
    for (size_t i = 0; i < lines.size(); ++i) AddCatalogueLine(i + 1, lines[i]);
    fs_.Remove(listFile);
    return true;
}

void TUpdater::AddCatalogueLine(size_t number, const std::string& line) {
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    auto refuse = [&](const std::string& why) {
        log_.Error("CatalogueLine " + std::to_string(number) + ": " + why);
    };
    std::string why;
    const auto parsed = ParseCatalogueLine(line, &why);
    if (!parsed) return refuse(why);
    observer_.SetLabel(TLabel::SearchStep, Text(txSearchPath));
    observer_.SetLabel(TLabel::SearchPath, "http:\\" + parsed->path);
    observer_.Repaint();
    auto place = PlaceEntry(parsed->path, folders_, &why);
    if (!place) return refuse(why);
    TUpdateEntry entry;
    entry.serverPath = parsed->path;
    entry.time = *LocalToFileTime(parsed->date);
    entry.size = parsed->size;
    entry.place = std::move(*place);
    if (list_.Add(std::move(entry), fs_) == TUpdateList::TAdded::StagingClash)
        refuse("staging name taken by another entry");
}

bool TUpdater::Proceed() {
    observer_.ProcessEvents();
    return !CancelRequested();
}

void TUpdater::RemoveStagedFiles(const TUpdateEntry& entry) {
    fs_.Remove(entry.place.stagedFile);
    fs_.Remove(entry.place.unpackedFile);
    // Then the staging name's folders, as far as they are empty.
    auto folder = PathFromUtf8(entry.place.stagedFile).parent_path();
    const auto staging = PathFromUtf8(folders_.staging).parent_path();
    while (folder != staging && folder.has_parent_path() && PathToUtf8(folder).size() > PathToUtf8(staging).size()) {
        if (!fs_.Remove(PathToUtf8(folder)) || DirectoryExists(PathToUtf8(folder))) break;
        folder = folder.parent_path();
    }
}

bool TUpdater::Install() {
    const std::vector<TUpdateEntry> entries = list_.Entries();
    failed_.clear();
    downloader_.bytesDone = 0;
    downloader_.totalBytes = list_.TotalBytes();
    bool success = RecoverInterruptedInstall();

    if (!success || !downloader_.OpenInternet()) {
        failed_ = entries;
        success = false;
    } else {
        for (size_t i = 0; i < entries.size(); ++i) {
            const TUpdateEntry& e = entries[i];
            ForceDirectories(PathToUtf8(PathFromUtf8(e.place.stagedFile).parent_path()));
            if (!Proceed()) {
                success = false;
                failed_.insert(failed_.end(), entries.begin() + std::ptrdiff_t(i), entries.end());
                break;
            }
            if (fs_.LastWriteTime(e.place.stagedFile) == e.time && fs_.FileSize(e.place.stagedFile) == e.size) {
                downloader_.totalBytes -= e.size;  // staged by an earlier run
                continue;
            }
            observer_.SetLabel(TLabel::CurrentFile, Text(txCurrentFile) + " " + e.place.stagingName);
            observer_.SetBar(TBar::CurrentFile, 0);
            observer_.Repaint();
            log_.Add("DownloadFile " + e.place.stagingName);
            if (downloader_.DownloadFile(kFilesServerFolder + e.serverPath, e.place.stagedFile, e.size)) {
                fs_.SetLastWriteTime(e.place.stagedFile, e.time);
            } else {
                success = false;
                failed_.push_back(e);
                log_.Error("DownloadFile " + e.place.stagingName);
            }
        }
        downloader_.CloseInternet();
    }
    observer_.ShowDownloadDetails(false);
    observer_.Repaint();

    bool cancelled = false;
    if (success) {
        observer_.SetLabel(TLabel::Phase, Text(txUnpacking));
        observer_.Repaint();
        for (const TUpdateEntry& e : entries) {
            if (!e.place.packed) continue;
            if (!Proceed()) {
                cancelled = true;
                break;
            }
            // A packed name without a known unpacked form would unpack onto
            // itself.
            if (e.place.unpackedFile != e.place.stagedFile && UnpackFile(e.place.stagedFile, e.place.unpackedFile) &&
                fs_.SetLastWriteTime(e.place.unpackedFile, e.time))
                continue;
            success = false;
            failed_.push_back(e);
            log_.Error("UnpackFile " + e.place.stagingName);
        }
    }
    if (success && !cancelled) {
        observer_.SetLabel(TLabel::Phase, Text(txInstalling));
        observer_.Repaint();
        log_.Add("InstallFiles");
        std::vector<TSwapFile> files;
        for (const TUpdateEntry& e : entries) files.push_back({e.place.unpackedFile, e.place.destination, e.time});
        TInstallSwap swap(folders_.staging + kJournalFileName, fs_);
        const TInstallSwap::TResult result = swap.Install(files, [this] { return Proceed(); });
        if (result.journalFailed) log_.Error("Journal");
        if (result.installed) {
            log_.Add("InstalledFiles");
            for (const TUpdateEntry& e : entries) RemoveStagedFiles(e);
        } else if (result.failedFile) {
            success = false;
            const TUpdateEntry& e = entries[*result.failedFile];
            failed_.push_back(e);
            log_.Error("InstallFile " + e.place.stagingName);
        } else {
            success = false;
            cancelled = result.cancelled;
            failed_ = entries;
        }
    }
    if (cancelled) {
        // Cancelled after the downloads: nothing is installed.
        success = false;
        log_.Error("TerminatedInstall");
        failed_ = entries;
    }
    list_.Clear();
    return success;
}

}  // namespace kuv::update
