/*
 * Opens and closes the HTTP session with the configured server and streams one request body at a
 * time into a local file, guarding size, disk space, SHA-256 and the user's cancel request.
 * OpenInternet must succeed before DownloadFile can do anything; DownloadFile returns false
 * unlogged without a connection. Progress goes to the observer through ShowProgress, which
 * combines the current file with the public totals. bytesDone grows only when a download of known
 * size succeeds. The session's idle function and cancel_ carry a cancel request into the HTTP
 * client's waits.
 */
#include "KuvUpdate/Engine/Downloader.h"

#include "KuvUpdate/Engine/FileSystem.h"
#include "KuvUpdate/Engine/Signature.h"
#include "common/FileUtil.h"

#include <filesystem>
#include <vector>

namespace kuv::update {

namespace {

// An empty whole counts as finished; otherwise integer percent, e.g. 512 of 1024 gives 50.
int Percent(uint64_t part, uint64_t whole) { return whole == 0 ? 100 : int(part * 100 / whole); }

// Rounds to the nearest kB: 1535 bytes give 1, 1536 give 2.
uint64_t RoundedKb(uint64_t bytes) { return (bytes + 512) / 1024; }

// The connected-state words in their fixed order; each but "RAS" carries its
// blank.
std::string ConnectionWords(uint32_t flags) {
    static constexpr struct {
        uint32_t flag;
        const char* word;
    } kWords[] = {{kConnConfigured, "CONN-OK "}, {kConnLan, "LAN "},          {kConnModem, "MODEM "},
                  {kConnOffline, "OFFLINE mode "}, {kConnProxy, "PROXY "}, {kConnRas, "RAS"}};
    // Words follow the table's order, not the order of the bits: LAN and PROXY flags give "LAN
    // PROXY ".
    std::string words;
    for (const auto& w : kWords)
        if (flags & w.flag) words += w.word;
    return words;
}

}  // namespace

// E.g. 1536 done of 10240 gives "2 kb/10 kb...".
std::string AmountsText(uint64_t done, uint64_t total) {
    return std::to_string(RoundedKb(done)) + " kb/" + std::to_string(RoundedKb(total)) + " kb...";
}

TDownloader::TDownloader(TUpdateSettings settings, TUpdateLog& log, TUpdateObserver& observer,
                         std::unique_ptr<THttpSession> session)
    : settings_(std::move(settings)), log_(log), observer_(observer), session_(std::move(session)) {
    // While the client waits for the server, this pumps the user interface's events; its result,
    // the cancel flag, is what lets a wait end at once on cancel.
    session_->idle = [this] {
        observer_.ProcessEvents();
        return cancel_;
    };
}

bool TDownloader::OpenInternet() {
    failureReason_.clear();
    // A session left open by a failed earlier attempt is dropped first.
    session_->CloseConnection();
    session_->CloseSession();
    if (!session_->AttemptConnect()) {
        log_.Error("AttemptConnect");
        return false;
    }
    uint32_t flags = 0;
    if (!session_->ConnectedState(flags)) {
        log_.Error("GetConnectedState");
        return false;
    }
    log_.Add("Connection " + ConnectionWords(flags));
    THttpOptions options;
    options.userAgent = kUserAgent;
    // The system proxy is used only when the connected state reports one.
    options.systemProxy = (flags & kConnProxy) != 0;
    options.connectTimeoutMs = settings_.connectTimeoutMs;
    options.stallTimeoutMs = settings_.stallTimeoutMs;
    options.caFile = settings_.caFile;
    if (!session_->Open(options)) {
        log_.Error("OpenConnection");
        return false;
    }
    const auto server = ParseServerAddress(settings_.server);
    // This is the only failure in OpenInternet that sets a reason for the user; the https check
    // comes before Connect so it is not reported as a plain connection failure.
    if (server && server->secure && !session_->SupportsHttps()) {
        failureReason_ = "this build of the updater cannot talk https";
        log_.Error("ConnectConnection");
        log_.Error("Https " + failureReason_);
        return false;
    }
    // An unparsable server setting fails here too, logged as ConnectConnection.
    if (!server || !session_->Connect(*server)) {
        log_.Error("ConnectConnection");
        return false;
    }
    log_.Add("OpenConnection");
    return true;
}

void TDownloader::CloseInternet() {
    session_->CloseConnection();
    session_->CloseSession();
    log_.Add("CloseConnection");
}

// Cancelled and Cut are logged by their cause; every other result names the call that failed.
void TDownloader::LogWaitFailure(THttpResult result, const char* failedCall) {
    switch (result) {
        case THttpResult::Cancelled: log_.Error("TerminatedReadFile"); break;
        case THttpResult::Cut: log_.Error("ReadFile"); break;
        default: log_.Error(failedCall); break;
    }
}

void TDownloader::ShowProgress(uint64_t received, uint64_t expected) {
    // bytesDone covers finished files, so with 3000 done, 500 of 1000 received and 5000 in all,
    // the bars show 50 and 70.
    const uint64_t all = bytesDone + received;
    observer_.SetBar(TBar::CurrentFile, Percent(received, expected));
    observer_.SetBar(TBar::AllFiles, Percent(all, totalBytes));
    observer_.SetLabel(TLabel::Amounts, AmountsText(all, totalBytes));
    observer_.Repaint();
    observer_.SetOverallProgress(all, totalBytes);
}

bool TDownloader::DownloadFile(const std::string& serverPath, const std::string& localFile,
                               uint64_t expectedSize, const TDownloadCheck& check) {
    failureReason_.clear();
    if (!session_->HasConnection()) return false;
    log_.Add("OpenRequest");
    const auto server = ParseServerAddress(settings_.server);
    std::unique_ptr<THttpRequest> request = server ? session_->OpenRequest(RequestTarget(*server, serverPath))
                                                   : nullptr;
    if (!request) {
        log_.Error("OpenRequest");
        return false;
    }
    request->knownLength = expectedSize;
    if (const THttpResult sent = request->Send(kRequestHeader); sent != THttpResult::Ok) {
        // No body has been read yet, so a cut answer is logged as SendRequest rather than
        // ReadFile.
        LogWaitFailure(sent == THttpResult::Cut ? THttpResult::Failed : sent, "SendRequest");
        failureReason_ = request->FailureReason();
        if (!failureReason_.empty()) log_.Error("Https " + failureReason_);
        return false;
    }
    uint32_t available = 0;
    // The first chunk's size; 0 means an empty body and the loop is skipped.
    if (const THttpResult r = request->QueryDataAvailable(available); r != THttpResult::Ok) {
        LogWaitFailure(r, "QueryDataAvailable");
        failureReason_ = request->FailureReason();
        if (!failureReason_.empty()) log_.Error("Https " + failureReason_);
        return false;
    }

    // A file of known size must fit on the disk before a byte is written.
    std::error_code spaceError;
    const auto space = std::filesystem::space(PathFromUtf8(localFile).parent_path(), spaceError);
    // The check is skipped for an unknown size or when the free space cannot be read.
    if (expectedSize != 0 && !spaceError && space.available < expectedSize) {
        log_.Error("NoSpaceLeft");
        return false;
    }
    std::unique_ptr<TOutputFile> file = CreateOutputFile(localFile);
    if (!file) {
        log_.Error("CreateFile");
        return false;
    }
    // The file is closed before it is removed.
    auto discard = [&] {
        file.reset();
        std::error_code ignored;
        std::filesystem::remove(PathFromUtf8(localFile), ignored);
    };
    // A file that does not fit is removed: what it holds is of no use, and
    // the disk needs the room.
    auto writeFailed = [&](TOutputFile::TWritten written) {
        if (written == TOutputFile::TWritten::Full) {
            discard();
            log_.Error("NoSpaceLeft");
        } else {
            log_.Error("WriteFile");
        }
        return false;
    };
    // The body may hold at most one byte more than it should: enough to
    // tell that it is too large.
    const uint64_t limit = expectedSize != 0 ? expectedSize : check.maxBytes;
    TSha256 sha;
    uint64_t received = 0;
    std::vector<char> chunk;
    while (available != 0) {
        chunk.resize(available);
        uint32_t read = 0;
        // A read shorter than announced counts as a broken body.
        if (!request->Read(chunk.data(), available, read) || read < available) {
            log_.Error("ReadFile");
            return false;
        }
        const bool tooLarge = limit != 0 && received + read > limit;
        // E.g. expected 1000, 900 received, 200 read: 101 bytes are written, the file holds 1001,
        // then TooLarge.
        if (tooLarge) read = uint32_t(limit + 1 - received);
        if (const auto written = file->Write(chunk.data(), read); written != TOutputFile::TWritten::Ok)
            return writeFailed(written);
        if (tooLarge) {
            log_.Error("TooLarge");
            return false;
        }
        // Hashed only after the size check, so the hash covers exactly the bytes written.
        if (!check.sha256.empty()) sha.Update(chunk.data(), read);
        if (expectedSize != 0) {
            // The logged position is the one before this chunk.
            log_.Add("ReadFile " + std::to_string(available) + " bytes [" + std::to_string(received) + "/" +
                     std::to_string(expectedSize) + "]");
            received += available;
            ShowProgress(received, expectedSize);
        } else {
            received += available;
            observer_.SetLabel(TLabel::SearchPath, std::to_string(RoundedKb(received)) + " kb");
            observer_.Repaint();
        }
        // Cancel is checked after the chunk is written, so a cancelled download keeps its partial
        // file.
        observer_.ProcessEvents();
        if (cancel_) {
            log_.Error("TerminatedReadFile");
            return false;
        }
        // Failures here set no reason for the user; 0 available ends the loop.
        if (const THttpResult r = request->QueryDataAvailable(available); r != THttpResult::Ok) {
            LogWaitFailure(r, "QueryDataAvailable");
            return false;
        }
    }
    // Closing can still report a full disk, which removes the file.
    if (const auto closed = file->Close(); closed != TOutputFile::TWritten::Ok) return writeFailed(closed);

    if (expectedSize != 0 && received != expectedSize) {
        log_.Error("DataDimension");
        return false;
    }
    int status = 0;
    if (!request->StatusCode(status)) {
        log_.Error("DataDimension");
        return false;
    }
    // Only 200 succeeds; bytesDone grows only here, so failed files never count toward the overall
    // bar.
    if (status == 200) {
        if (!check.sha256.empty() && sha.HexDigest() != check.sha256) {
            discard();
            log_.Error("Checksum");
            return false;
        }
        if (expectedSize != 0) {
            bytesDone += expectedSize;
            observer_.SetBar(TBar::CurrentFile, 100);
            observer_.SetBar(TBar::AllFiles, Percent(bytesDone, totalBytes));
        }
        return true;
    }
    std::string text;
    // The status text only selects the log word; it is not logged itself.
    log_.Error(request->StatusText(text) ? "StatusCode" : "QueryInfo");
    return false;
}

}  // namespace kuv::update
