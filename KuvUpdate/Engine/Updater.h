// The updater's two steps. The search fetches the catalogue, compares every
// entry with the installed file and lists the newer ones; the installation
// downloads the listed files into the staging folder (a file already staged
// with the entry's date and size is not downloaded again), unpacks the
// packed ones and installs all of them or none (InstallSwap.h). The wizard
// runs the search on its page 2 and the installation on its page 6;
// kuv-tool runs them from the command line.
//
// Log lines of the steps, beside the download engine's (Downloader.h):
//
//   line                                          when
//   RecoverInstall                                a journal of an interrupted installation was found
//   --->>> ERROR: RecoverInstall                  ... and could not be finished (nothing is installed)
//   DownloadListFile                              the catalogue is requested
//   --->>> ERROR: DownloadListFile                its download failed (after the engine's lines,
//                                                 "--->>> ERROR: Https <reason>" among them)
//   --->>> ERROR: FileListExists                  its copy cannot be read
//   --->>> ERROR: Publication <reason>            the publication is refused: no key set, no list
//                                                 of sums or signature, a signature by no trusted
//                                                 key, an older serial, an entry the list does not
//                                                 vouch for (nothing is listed)
//   --->>> ERROR: TerminatedSearch                Cancel while the catalogue is read
//   --->>> ERROR: Serial                          the accepted serial could not be kept
//   --->>> ERROR: CatalogueLine <n>: <reason>     line n is refused (malformed, path leaving its
//                                                 folder, destination kept for the updater,
//                                                 a name the file system cannot hold, staging
//                                                 name taken); the other lines stay listed
//   DownloadFile <staging name>                   a file is downloaded
//   --->>> ERROR: DownloadFile <staging name>     ... and failed
//   --->>> ERROR: UnpackFile <staging name>       a packed file does not unpack
//   InstallFiles                                  the staged files are being installed
//   --->>> ERROR: InstallFile <staging name>      one cannot be installed: all are left as they were
//   --->>> ERROR: TerminatedInstall               Cancel after the downloads: nothing is installed
//   --->>> ERROR: Journal                         the journal could not be written or finished
//   InstalledFiles                                every file is installed
#pragma once

#include "KuvUpdate/Engine/Catalogue.h"
#include "KuvUpdate/Engine/Downloader.h"
#include "KuvUpdate/Engine/FileSystem.h"
#include "KuvUpdate/Engine/Publication.h"
#include "KuvUpdate/Engine/UpdateLog.h"
#include "KuvUpdate/Engine/UpdateObserver.h"
#include "KuvUpdate/Engine/UpdateSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace kuv::update {

// A catalogue line the search refused; the others are listed as usual.
struct TRefusedLine {
    size_t line = 0;     // 1 for the first
    std::string path;    // the entry's path as written ("\" separated); the line itself when malformed
    std::string reason;  // as the log says it
};

enum class TSearchResult {
    Found,       // files to install are listed
    NothingNew,  // the catalogue was read; every installed file is current
    Failed,      // no connection or no catalogue
};

// The user's data folder: the documents folder + "KUV-Plus", made when
// missing, or the running program's folder + "KUV-Plus" when the system
// cannot tell where the documents are.
std::string UserDataFolder(const std::string& runningFolder, const std::optional<std::string>& documents);
// The wizard's folders: the program folder is the running program's folder
// up to its first separator + "Update" (the copy runs from the staging
// folder); the documents folder is the user's data folder.
TUpdateFolders WizardFolders(const std::string& runningFolder, const std::optional<std::string>& documents);

// Reads a packed file whole, unpacks it and writes the output file,
// replacing it. False when the packed file cannot be read, does not unpack,
// or the output cannot be written.
bool UnpackFile(const std::string& packedFile, const std::string& outputFile);

class TUpdater {
public:
    TUpdater(TUpdateFolders folders, TUpdateSettings settings, int languageBlock, TUpdateObserver& observer,
             TFileSystem& fileSystem = PlatformFileSystem());

    TSearchResult Search();
    // True when every listed file was installed. Empties the list of files
    // to install; the failed ones are listed in Failed().
    bool Install();

    void RequestCancel() { downloader_.RequestCancel(); }
    bool CancelRequested() const { return downloader_.CancelRequested(); }

    const TUpdateList& ToInstall() const { return list_; }
    // Why the last search failed, when it can be told: the publication
    // refused, or the catalogue not fetched for a reason the HTTP client
    // named (an https certificate that does not verify, a redirect to
    // http); "" otherwise.
    const std::string& Refusal() const { return refusal_; }
    // The catalogue lines the last search refused, in catalogue order.
    const std::vector<TRefusedLine>& RefusedLines() const { return refusedLines_; }
    const std::vector<TUpdateEntry>& Failed() const { return failed_; }
    // When a file could not be installed, Failed() holds every file (none
    // was installed) and this is the one that failed.
    std::optional<size_t> FailedCause() const { return failedCause_; }
    TUpdateLog& Log() { return log_; }
    const TUpdateFolders& Folders() const { return folders_; }
    TDownloader& Downloader() { return downloader_; }
    std::string Text(int n) const;

private:
    static constexpr size_t kLinesBetweenEvents = 64;

    bool FetchCatalogue();
    bool FetchPublicationFile(const char* serverPath, const char* name, uint64_t maxBytes, std::string& bytes);
    // False when the line stops the search (Refusal()).
    bool AddCatalogueLine(size_t number, const std::string& line, const TSums& sums, const TPlacementCheck& check);
    bool Refuse(const std::string& reason);
    bool RecoverInterruptedInstall();
    bool Proceed();
    void RemoveStagedFiles(const TUpdateEntry& entry);

    TUpdateFolders folders_;
    TUpdateSettings settings_;
    std::string refusal_;
    int block_;
    TUpdateObserver& observer_;
    TFileSystem& fs_;
    TUpdateLog log_;
    TDownloader downloader_;
    TUpdateList list_;
    std::vector<TRefusedLine> refusedLines_;
    std::vector<TUpdateEntry> failed_;
    std::optional<size_t> failedCause_;
};

}  // namespace kuv::update
