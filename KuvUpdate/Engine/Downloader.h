// The download engine: opens the session with the distributor's server and
// downloads one server path into one local file, with an optional size
// check, progress, the user's cancel request and the update log.
//
// Log lines, in the order they can occur:
//
//   line                                        when
//   --->>> ERROR: AttemptConnect                the network cannot be used at all
//   --->>> ERROR: GetConnectedState             the connected state cannot be read
//   Connection <words>                          the connected state: "CONN-OK ", "LAN ", "MODEM ",
//                                               "OFFLINE mode ", "PROXY ", "RAS", those that apply
//   --->>> ERROR: OpenConnection                the session cannot be opened
//   --->>> ERROR: ConnectConnection             the server setting is unusable, or names an https
//                                               server and the platform's client has no https
//                                               (then followed by an Https line)
//   OpenConnection                              session and connection are open
//   CloseConnection                             after closing (every call)
//   OpenRequest                                 a download starts
//   --->>> ERROR: OpenRequest                   the request cannot be made
//   --->>> ERROR: SendRequest                   no answer (refused, silent, too many redirects)
//   --->>> ERROR: Https <reason>                ... because the https server's certificate does not
//                                               verify, the CAFile cannot be read, or a redirect
//                                               left the schemes followed (FailureReason())
//   --->>> ERROR: QueryDataAvailable            the client cannot say what arrived
//   --->>> ERROR: CreateFile                    the local file cannot be created
//   ReadFile <n> bytes [<received>/<expected>]  a chunk of a download of known size
//   --->>> ERROR: ReadFile                      the body broke off: dropped, stalled, or shorter
//                                               than its announced length (also for unknown sizes)
//   --->>> ERROR: WriteFile                     the local file cannot be written
//   --->>> ERROR: NoSpaceLeft                   the file does not fit on the disk (partial file removed)
//   --->>> ERROR: TooLarge                      the body went past the expected size or the limit: it
//                                               is cut off there (at most one byte more is written)
//   --->>> ERROR: Checksum                      the file is damaged: its SHA-256 is not the signed one
//                                               (the file is removed)
//   --->>> ERROR: TerminatedReadFile            the user cancelled
//   --->>> ERROR: DataDimension                 received size differs from the expected one, or no status
//   --->>> ERROR: StatusCode                    the status is not 200
//   --->>> ERROR: QueryInfo                     ... and its text cannot be read
//
// The size is checked before the status, so an error page of another length
// than expected fails with DataDimension. A failed download leaves what was
// received in the local file, except a damaged one and one that did not fit.
#pragma once

#include "KuvUpdate/Engine/Http.h"
#include "KuvUpdate/Engine/UpdateLog.h"
#include "KuvUpdate/Engine/UpdateObserver.h"
#include "KuvUpdate/Engine/UpdateSettings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kuv::update {

inline constexpr const char* kUserAgent = "KUV-Plus/1.0";
inline constexpr const char* kRequestHeader = "Content-Type: application/x-www-form-urlencoded\r\n";

// What a download must be beside its expected size.
struct TDownloadCheck {
    uint64_t maxBytes = 0;  // for an unknown size: the most the body may hold (0: no limit)
    std::string sha256;     // lower-case hex the received bytes must hash to ("": not checked)
};

// "n kb/m kb..." for bytes done out of all, each rounded to whole kB.
std::string AmountsText(uint64_t done, uint64_t total);

class TDownloader {
public:
    TDownloader(TUpdateSettings settings, TUpdateLog& log, TUpdateObserver& observer,
                std::unique_ptr<THttpSession> session = CreateHttpSession());
    // The session's idle function refers to this object: it stays in place.
    TDownloader(const TDownloader&) = delete;
    TDownloader& operator=(const TDownloader&) = delete;

    bool OpenInternet();
    void CloseInternet();
    // Downloads `serverPath` (components separated by "\") into `localFile`,
    // replacing it. `expectedSize` 0: unknown, neither checked nor shown as
    // bars (the kB received go to TLabel::SearchPath). False on any failure;
    // nothing is logged without an open connection.
    bool DownloadFile(const std::string& serverPath, const std::string& localFile, uint64_t expectedSize,
                      const TDownloadCheck& check = {});

    // Set by the user; never cleared. A download in progress stops after its
    // current chunk, or at once while it waits for the server.
    void RequestCancel() { cancel_ = true; }
    bool CancelRequested() const { return cancel_; }
    // Why the last download failed, in words for the user, when the HTTP
    // client could tell (THttpRequest::FailureReason); "" otherwise.
    const std::string& FailureReason() const { return failureReason_; }

    // The installation's totals for the bars: the bytes of all its files,
    // and of those downloaded completely.
    uint64_t totalBytes = 0;
    uint64_t bytesDone = 0;

private:
    void LogWaitFailure(THttpResult result, const char* failedCall);
    void ShowProgress(uint64_t received, uint64_t expected);

    TUpdateSettings settings_;
    TUpdateLog& log_;
    TUpdateObserver& observer_;
    std::unique_ptr<THttpSession> session_;
    bool cancel_ = false;
    std::string failureReason_;
};

}  // namespace kuv::update
