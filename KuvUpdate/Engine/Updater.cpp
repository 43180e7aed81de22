/*
 * Runs the two phases of an update: Search fetches and checks the signed catalogue into list_, and
 * Install downloads, unpacks and swaps in the listed files. Each phase first recovers any
 * installation that the staging folder's journal records as interrupted. list_, refusal_,
 * refusedLines_ and failed_ carry state between the calls, so Search must come before Install, and
 * Install clears the list when it ends. Progress and Cancel pass through the observer, and the
 * downloader writes into the same log.
 */
#include "KuvUpdate/Engine/Updater.h"

#include "KuvUpdate/Engine/InstallSwap.h"
#include "KuvUpdate/Engine/Publication.h"
#include "KuvUpdate/Engine/Signature.h"
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "common/FileUtil.h"
#include "common/PackedBlock.h"

#include <algorithm>
#include <filesystem>

namespace kuv::update {

namespace {

// The platform's separator as a one-character string, used to recognise the staging-folder suffix.
const std::string kSeparator(1, char(std::filesystem::path::preferred_separator));

}  // namespace

std::string UserDataFolder(const std::string& runningFolder, const std::optional<std::string>& documents) {
    // Without a documents folder the running folder is used; the KUV-Plus folder is created, but a
    // failure to create it is not reported.
    const std::string folder = FolderWithSeparator(documents ? *documents : runningFolder) + "KUV-Plus";
    ForceDirectories(folder);
    return FolderWithSeparator(folder);
}

TUpdateFolders WizardFolders(const std::string& runningFolder, const std::optional<std::string>& documents) {
    // The copy runs from the staging folder, "Update" below the program
    // folder: only that last component is dropped.
    std::string program = FolderWithSeparator(runningFolder);
    const std::string staging = kSeparator + "Update" + kSeparator;
    // For example, running from "/opt/kuv/Update/" (16 characters) resizes to 16 - 8 + 1 = 9,
    // giving "/opt/kuv/"; the size test leaves a bare "/Update/" unchanged.
    if (program.size() > staging.size() && program.compare(program.size() - staging.size(), staging.size(), staging) == 0)
        program.resize(program.size() - staging.size() + 1);
    return FoldersOf(program, UserDataFolder(runningFolder, documents));
}

bool UnpackFile(const std::string& packedFile, const std::string& outputFile) {
    std::string block, data;
    // Each step runs only if the step before it succeeded, so the output is written only when both
    // reading and unpacking worked.
    return ReadWholeFile(packedFile, block) && LzmaUnpack(block, data) && WriteWholeFileAtomic(outputFile, data);
}

// settings_ takes a copy and the downloader gets the moved original, together with log_ and the
// observer; the observer and the file system are held by reference and must outlive this object.
TUpdater::TUpdater(TUpdateFolders folders, TUpdateSettings settings, int languageBlock, TUpdateObserver& observer,
                   TFileSystem& fileSystem)
    : folders_(std::move(folders)),
      settings_(settings),
      block_(languageBlock),
      observer_(observer),
      fs_(fileSystem),
      downloader_(std::move(settings), log_, observer) {}

std::string TUpdater::Text(int n) const { return UpdateText(block_, n); }

// Returns true when there is no journal or recovery succeeds; only a failed recovery is logged as
// an error and returns false.
bool TUpdater::RecoverInterruptedInstall() {
    TInstallSwap swap(folders_.staging + kJournalFileName, {folders_.program, folders_.documents}, fs_);
    if (!swap.JournalExists()) return true;
    log_.Add("RecoverInstall");
    if (swap.Recover()) return true;
    log_.Error("RecoverInstall");
    return false;
}

TSearchResult TUpdater::Search() {
    // The result is ignored here, so a failed recovery still lets the search run.
    RecoverInterruptedInstall();
    list_.Clear();
    refusal_.clear();
    refusedLines_.clear();
    observer_.SetLabel(TLabel::SearchStep, Text(txConnecting));
    observer_.SetLabel(TLabel::SearchPath, "");
    observer_.Repaint();
    bool error = true;
    std::string why;
    // A refused server address is reported, but OpenInternet still runs; refusal_ keeps the reason
    // for any later message.
    if (!ParseServerAddress(settings_.server, &why)) {
        refusal_ = "server address " + settings_.server + " refused: " + why;
        observer_.CatalogueUnavailable(Text(txNoCatalogue) + "\n\n" + refusal_);
    }
    // error stays true unless the connection opens, so a failed connection gives Failed even when
    // there is no reason to show.
    if (downloader_.OpenInternet()) {
        observer_.SetLabel(TLabel::SearchStep, Text(txConnected));
        observer_.Repaint();
        error = false;
        if (!FetchCatalogue()) {
            list_.Clear();
            refusedLines_.clear();
            if (!CancelRequested())
                observer_.CatalogueUnavailable(refusal_.empty() ? Text(txNoCatalogue)
                                                                : Text(txNoCatalogue) + "\n\n" + refusal_);
            error = true;
        }
        observer_.SetLabel(TLabel::SearchStep, Text(txDisconnecting));
        observer_.SetLabel(TLabel::SearchPath, "");
        observer_.Repaint();
        downloader_.CloseInternet();
        observer_.SetLabel(TLabel::SearchStep, Text(txDisconnected));
        observer_.Repaint();
    } else if (!downloader_.FailureReason().empty()) {
        refusal_ = downloader_.FailureReason();
        observer_.CatalogueUnavailable(Text(txNoCatalogue) + "\n\n" + refusal_);
    }
    // The result is Found when entries are listed, Failed after a connection or catalogue failure,
    // and NothingNew otherwise.
    const TSearchResult result = !list_.Empty() ? TSearchResult::Found
                                 : error        ? TSearchResult::Failed
                                                : TSearchResult::NothingNew;
    observer_.SetLabel(TLabel::SearchStep, "");
    observer_.SetLabel(TLabel::SearchPath, "");
    observer_.Repaint();
    return result;
}

// Records the reason for the user and the log and returns false, so callers can write return
// Refuse(...).
bool TUpdater::Refuse(const std::string& reason) {
    refusal_ = reason;
    log_.Error("Publication " + reason);
    return false;
}

bool TUpdater::FetchPublicationFile(const char* serverPath, const char* name, uint64_t maxBytes, std::string& bytes) {
    const std::string file = folders_.staging + name;
    // maxBytes caps the download and no hash is given; the temporary file is removed whether or
    // not fetching succeeded.
    const bool fetched = downloader_.DownloadFile(serverPath, file, 0, {maxBytes, {}}) && ReadWholeFile(file, bytes);
    fs_.Remove(file);
    return fetched;
}

bool TUpdater::FetchCatalogue() {
    observer_.SetLabel(TLabel::SearchStep, Text(txRequestingFiles));
    observer_.SetLabel(TLabel::SearchPath, "");
    observer_.Repaint();
    // Nothing is installed that the distributor did not sign.
    if (!SignatureCheckAvailable()) return Refuse("this build of the updater cannot check signatures");
    std::string why;
    const auto keys = ParsePublicKeys(settings_.publicKeys, &why);
    if (!keys) return Refuse(why);
    if (keys->empty()) return Refuse("no PublicKey in " + std::string(kSettingsFileName) + ": nothing can be checked");

    log_.Add("DownloadListFile");
    // In the staging folder: a "list.txt" of the user's in the current
    // folder stays untouched.
    const std::string listFile = folders_.staging + kCatalogueFileName;
    ForceDirectories(folders_.staging);
    // The catalogue download is capped at kMaxCatalogueBytes; on failure the partly written file
    // is removed.
    if (!downloader_.DownloadFile(kCatalogueServerPath, listFile, 0, {kMaxCatalogueBytes, {}})) {
        log_.Error("DownloadListFile");
        refusal_ = downloader_.FailureReason();  // the user is told what the log names
        fs_.Remove(listFile);
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(listFile, bytes)) {
        log_.Error("FileListExists");
        return false;
    }
    fs_.Remove(listFile);

    std::string sumsText, signature;
    // Uses the downloader's reason when it gave one, and otherwise names the missing file.
    auto fetchFailed = [this](const char* missing) {
        const std::string& reason = downloader_.FailureReason();
        return Refuse(reason.empty() ? std::string(missing) + " on the server" : reason);
    };
    if (!FetchPublicationFile(kSumsServerPath, kSumsFileName, kMaxSumsBytes, sumsText))
        return fetchFailed("no list of sums (list.sums)");
    if (!FetchPublicationFile(kSignatureServerPath, kSignatureFileName, kMaxSignatureBytes, signature))
        return fetchFailed("no signature (list.sums.sig)");
    // The sums text must carry a valid signature by at least one of the configured keys before it
    // is parsed.
    if (!SignedByOneOf(*keys, sumsText, signature))
        return Refuse("the list of sums is not signed by the distributor's key");
    const auto sums = ParseSums(sumsText, &why);
    if (!sums) return Refuse(why);
    const uint64_t accepted = AcceptedSerial(folders_.program);
    // A publication older than the accepted serial is refused, so older files cannot come back; an
    // equal serial is accepted again.
    if (sums->serial < accepted)
        return Refuse("publication " + std::to_string(sums->serial) + " is older than publication " +
                      std::to_string(accepted) + ", installed before");

    observer_.SetLabel(TLabel::SearchStep, Text(txFilesReceived));
    observer_.Repaint();
    const std::vector<std::string> lines = CatalogueLines(bytes);
    bytes.clear();
    auto blank = [](const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; };
    // Blank lines do not count toward kMaxCatalogueEntries, and the limit is checked before any
    // line is parsed.
    if (size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return !blank(l); })) >
        kMaxCatalogueEntries)
        return Refuse("the catalogue holds more than " + std::to_string(kMaxCatalogueEntries) + " entries");
    const TPlacementCheck check(folders_);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Cancel is looked at every few lines: a long catalogue stays quick
        // to leave.
        if (i % kLinesBetweenEvents == 0 && !Proceed()) {
            log_.Error("TerminatedSearch");
            return false;
        }
        // Line numbers start at 1 for the log and the refused list; a false return ends the whole
        // search.
        if (!blank(lines[i]) && !AddCatalogueLine(i + 1, lines[i], *sums, check)) return false;
    }
    // The serial is raised only after every line is handled; a failure to store it is logged but
    // does not fail the search.
    if (sums->serial > accepted && !KeepAcceptedSerial(folders_.program, sums->serial)) log_.Error("Serial");
    return true;
}

bool TUpdater::AddCatalogueLine(size_t number, const std::string& line, const TSums& sums,
                                const TPlacementCheck& check) {
    std::string why;
    const auto parsed = ParseCatalogueLine(line, &why);
    // A local refusal logs the line and records it in refusedLines_, but returns true so the
    // search goes on with the next line.
    auto refuse = [&](const std::string& reason) {
        log_.Error("CatalogueLine " + std::to_string(number) + ": " + reason);
        refusedLines_.push_back({number, parsed ? parsed->path : line, reason});
        return true;
    };
    if (!parsed) return refuse(why);
    const auto sum = sums.files.find(parsed->path);
    // A path missing from the signed sums, or one with a different size, fails the whole catalogue
    // through Refuse, unlike a refusal of a single line.
    if (sum == sums.files.end())
        return Refuse("catalogue line " + std::to_string(number) + ": " + parsed->path + " is not in the signed list");
    if (sum->second.size != parsed->size)
        return Refuse("catalogue line " + std::to_string(number) + ": " + parsed->path +
                      " has another size than in the signed list");
    observer_.SetLabel(TLabel::SearchStep, Text(txSearchPath));
    observer_.SetLabel(TLabel::SearchPath, "http:\\" + parsed->path);
    observer_.Repaint();
    auto place = PlaceEntry(parsed->path, folders_, &why);
    if (!place) return refuse(why);
    // A file that can never be written would keep every other file from
    // being installed: it is refused here, the others stay listed.
    if (const std::string cannot = check.Refusal(*place); !cannot.empty())
        return refuse("the file system cannot hold it: " + cannot);
    TUpdateEntry entry;
    entry.serverPath = parsed->path;
    entry.time = parsed->time;
    entry.size = parsed->size;
    entry.sha256 = sum->second.sha256;
    entry.place = std::move(*place);
    // A staging clash is listed as refused, but the line still counts as handled.
    if (list_.Add(std::move(entry), fs_) == TUpdateList::TAdded::StagingClash)
        refuse("staging name taken by another entry");
    return true;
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
    // Walks up from the staged file's folder, removing each folder in turn, and stops at the
    // staging folder, at the root, or at the first folder that cannot be removed or still exists.
    while (folder != staging && folder.has_parent_path() && PathToUtf8(folder).size() > PathToUtf8(staging).size()) {
        if (!fs_.Remove(PathToUtf8(folder)) || DirectoryExists(PathToUtf8(folder))) break;
        folder = folder.parent_path();
    }
}

bool TUpdater::Install() {
    // A copy of the entries, because list_ is cleared at the end and failed_ is filled from this
    // copy.
    const std::vector<TUpdateEntry> entries = list_.Entries();
    failed_.clear();
    failedCause_.reset();
    downloader_.bytesDone = 0;
    // totalBytes starts as the list's sum and drops by each file that is already staged, so the
    // progress counts only what must be downloaded.
    downloader_.totalBytes = list_.TotalBytes();
    bool success = RecoverInterruptedInstall();

    if (!success || !downloader_.OpenInternet()) {
        // Without recovery or a connection, every entry is reported as failed and nothing is
        // downloaded.
        failed_ = entries;
        success = false;
    } else {
        for (size_t i = 0; i < entries.size(); ++i) {
            const TUpdateEntry& e = entries[i];
            ForceDirectories(PathToUtf8(PathFromUtf8(e.place.stagedFile).parent_path()));
            if (!Proceed()) {
                success = false;
                // On Cancel, this entry and all entries after it are marked as failed.
                failed_.insert(failed_.end(), entries.begin() + std::ptrdiff_t(i), entries.end());
                break;
            }
            // A staged file that has the catalogue's time, size and SHA-256 is kept from an
            // earlier run and is not downloaded again.
            if (fs_.LastWriteTime(e.place.stagedFile) == e.time && fs_.FileSize(e.place.stagedFile) == e.size &&
                FileSha256Hex(e.place.stagedFile) == e.sha256) {
                downloader_.totalBytes -= e.size;  // staged by an earlier run
                continue;
            }
            observer_.SetLabel(TLabel::CurrentFile, Text(txCurrentFile) + " " + e.place.stagingName);
            observer_.SetBar(TBar::CurrentFile, 0);
            observer_.Repaint();
            log_.Add("DownloadFile " + e.place.stagingName);
            // kFilesServerFolder is put in front of the catalogue path, and the download is given
            // the expected size and SHA-256.
            if (downloader_.DownloadFile(kFilesServerFolder + e.serverPath, e.place.stagedFile, e.size, {0, e.sha256})) {
                // The catalogue's time is set on the staged file; this is the time the skip test
                // above compares on a later run.
                fs_.SetLastWriteTime(e.place.stagedFile, e.time);
            } else {
                // A failed download does not stop the loop: the other files still download, but
                // unpacking and installing are skipped.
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
        // Only packed entries are unpacked; a Cancel here stops unpacking and later marks every
        // entry as failed.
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
        // All entries go into one swap with its journal in the staging folder, and Proceed lets it
        // be cancelled between files.
        TInstallSwap swap(folders_.staging + kJournalFileName, {folders_.program, folders_.documents}, fs_);
        const TInstallSwap::TResult result = swap.Install(files, [this] { return Proceed(); });
        if (result.journalFailed) log_.Error("Journal");
        if (result.installed) {
            log_.Add("InstalledFiles");
            // Staged files are removed only after a complete installation; after a failure they
            // stay for a later run to reuse.
            for (const TUpdateEntry& e : entries) RemoveStagedFiles(e);
        } else if (result.failedFile) {
            success = false;
            const TUpdateEntry& e = entries[*result.failedFile];
            // The others are as they were too: all are listed, the cause marked.
            failed_ = entries;
            // failedCause_ is the index into entries of the file that made the swap fail.
            failedCause_ = *result.failedFile;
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
    // The list is cleared whatever the outcome, so another Install needs a new Search.
    list_.Clear();
    return success;
}

}  // namespace kuv::update
