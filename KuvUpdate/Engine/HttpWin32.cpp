// HTTP with the Windows Internet API.
//
// Waiting. The API's calls block, and not every implementation honours its
// time-out options (measured under wine: the connect time-out is ignored,
// the receive time-outs only when set on the connection or request handle,
// and closing a handle does not end a call blocked on it). So each request
// has a thread of its own that makes every call on the request: it sends
// the request, reads the head's fields, then reads the body ahead into a
// buffer (at most kMaxAheadBytes) from which the caller takes. The caller's
// thread waits in steps of kIdleIntervalMs, calling the session's idle
// function between them, and keeps the clocks itself:
//
//   phase                        ends the request when
//   resolving, connecting        ConnectTimeout passed since it began
//   connected, answer arriving   StallTimeout passed since the last byte
//
// The phases and the bytes come from the API's status notices (connecting,
// connected, sending, received), which it sends on the calling thread, and
// from the body's bytes as they arrive. A request that times out or is
// cancelled is given up: the caller goes on, and the thread ends once its
// blocked call returns.
//
// Handles. The thread owns the request's handles (an Internet session, a
// connection and the request, its own, so that nothing the caller closes is
// their parent) and closes them itself when it ends: a closed handle's
// number may be given to the next handle opened, so no other thread may
// close one that a call may still use.
//
// https. An https server is talked to with INTERNET_FLAG_SECURE: the API
// checks its certificate against the system's authorities, for the server's
// host name, and without CAFile no check is ever switched off. A
// certificate that does not verify fails the request with the reason
// (FailureReason).
//
// CAFile. The API can trust an authority beside the system's only by
// leaving that part of its check to the caller. So a request to an https
// server is first sent with every check of the API; when the API refuses
// the certificate for an authority it does not know, and CAFile is set,
// the request is sent again with the API's unknown-authority and revocation
// checks off (its date, usage, signature and host name checks stay), and as
// soon as the answer's head arrived, before any of it is used, the request
// checks the server's chain itself: built again with the file's authorities
// beside the system's, it must end at one of either, with no other fault (a
// revoked certificate fails; an unknown revocation state is accepted, as
// OpenSSL does), and name the server's host.
//
// The API gives the chain it keeps for the server (measured under wine:
// the first one it accepted while the process runs, not necessarily the
// connection's own), and drops it when it refuses a certificate. The first
// send's refusal therefore leaves none, and the one kept after the second
// is the second's own as long as nothing else talks to the server
// meanwhile: the request makes sure that no other request of the process
// is under way and that no chain is kept before it sends, does not keep
// the connection afterwards, and fails with the reason otherwise rather
// than trust a chain that may not be the connection's.
//
// Redirects. The API's own following is off (INTERNET_FLAG_NO_AUTO_REDIRECT):
// the thread follows at most THttpSession::kMaxRedirects itself, with new
// handles for the new address, only to https when the configured server is
// https and only to http or https when it is http; any other address fails
// the request with the reason.
//
// End of the body. The API reports the end of a chunked body the same way
// whether the terminating chunk came or the connection closed before it
// (measured under wine, for a cut at a chunk's end, in its size line and in
// its data). Such a body is therefore whole only when it holds exactly the
// length the caller knows from elsewhere (THttpRequest::knownLength);
// otherwise it is cut. A body with a Content-Length is cut when it ends
// short of it.
#include "KuvUpdate/Engine/Http.h"

#include "common/FileUtil.h"
#include "common/Text.h"
#include "common/platform/Win32Text.h"

#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kuv::update {

namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr size_t kMaxAheadBytes = 1 << 20;  // body bytes read ahead before the thread waits for the caller
// The thread wakes a waiting caller once this much is read ahead (or the
// body ended); less is taken at the caller's next step. Few wake-ups: under
// wine each costs more than the bytes it hands over.
constexpr size_t kWakeBytes = 64 * 1024;

int64_t NowMs() { return std::chrono::duration_cast<Ms>(Clock::now().time_since_epoch()).count(); }

// The API's own time-outs, for the implementations that honour them; the
// request keeps its clocks in any case. Each handle gets them: not every
// implementation hands them down.
void SetTimeouts(HINTERNET handle, const THttpOptions& options) {
    DWORD connect = DWORD(options.connectTimeoutMs), stall = DWORD(options.stallTimeoutMs);
    InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
    InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &stall, sizeof stall);
    InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &stall, sizeof stall);
    InternetSetOptionW(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &stall, sizeof stall);
}

// Requests whose thread still runs (a given-up request's thread ends once
// its blocked call returns).
std::atomic<int> gRequestThreads{0};
constexpr const char* kNotVerified = "the server's certificate does not verify";

// The reason a failed send gives the user, for the API's errors that say
// more than that the server did not answer; "" for the others.
std::string SendFailure(DWORD code) {
    switch (code) {
        case ERROR_INTERNET_INVALID_CA: return std::string(kNotVerified) + " (no trusted authority signed it)";
        case ERROR_INTERNET_SEC_CERT_CN_INVALID:
            return std::string(kNotVerified) + " (it is made out for another host name)";
        case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
            return std::string(kNotVerified) + " (it has expired or is not valid yet)";
        case ERROR_INTERNET_SEC_CERT_REVOKED: return std::string(kNotVerified) + " (it was revoked)";
        case ERROR_INTERNET_SEC_CERT_NO_REV:
            return std::string(kNotVerified) + " (whether it was revoked cannot be checked)";
        // Also what the API reports for a chain that ends at no authority
        // it knows (measured under wine).
        case ERROR_INTERNET_SEC_CERT_REV_FAILED:
            return std::string(kNotVerified) +
                   " (no trusted authority signed it, or whether it was revoked cannot be checked)";
        case ERROR_INTERNET_SEC_INVALID_CERT:
        case ERROR_INTERNET_SEC_CERT_ERRORS: return std::string(kNotVerified) + " (the system refuses it)";
        case ERROR_INTERNET_SECURITY_CHANNEL_ERROR: return "no secure connection with the server";
        default: return {};
    }
}

// The authorities of a PEM file (its CERTIFICATE blocks) in a store of
// their own; null when the file cannot be read or holds none.
HCERTSTORE LoadAuthorities(const std::string& file) {
    std::string text;
    if (!ReadWholeFile(file, text)) return nullptr;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (!store) return nullptr;
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    int added = 0;
    for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
        const size_t end = text.find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string block = text.substr(at, end + kEnd.size() - at);
        at = end;
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                  nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (CryptStringToBinaryA(block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                 nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                             nullptr))
            ++added;
    }
    if (added == 0) {
        CertCloseStore(store, 0);
        return nullptr;
    }
    return store;
}

// Whether the server's chain verifies with the authorities of the CAFile
// beside the system's, for `host`: "" when it does, the reason otherwise.
std::string CheckChain(PCCERT_CHAIN_CONTEXT served, HCERTSTORE authorities, const std::wstring& host) {
    if (served->cChain == 0 || served->rgpChain[0]->cElement == 0) return std::string(kNotVerified) + " (no chain)";
    // The certificates the server's chain holds, and the file's.
    HCERTSTORE known = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (!known) return std::string(kNotVerified) + " (no room to check it)";
    const CERT_SIMPLE_CHAIN* simple = served->rgpChain[0];
    for (DWORD i = 0; i < simple->cElement; ++i)
        CertAddCertificateContextToStore(known, simple->rgpElement[i]->pCertContext, CERT_STORE_ADD_ALWAYS, nullptr);
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(authorities, nullptr); c;
         c = CertEnumCertificatesInStore(authorities, c))
        CertAddCertificateContextToStore(known, c, CERT_STORE_ADD_ALWAYS, nullptr);

    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    const bool built = CertGetCertificateChain(nullptr, simple->rgpElement[0]->pCertContext, nullptr, known, &para,
                                               CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, nullptr, &chain);
    CertCloseStore(known, 0);
    if (!built || !chain) return std::string(kNotVerified) + " (its chain cannot be built)";

    DWORD errors = chain->TrustStatus.dwErrorStatus &
                   ~DWORD(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
    if ((errors & CERT_TRUST_IS_UNTRUSTED_ROOT) && chain->cChain == 1 && chain->rgpChain[0]->cElement > 0) {
        // A chain that ends at an authority of the file.
        const CERT_SIMPLE_CHAIN* own = chain->rgpChain[0];
        PCCERT_CONTEXT top = own->rgpElement[own->cElement - 1]->pCertContext;
        PCCERT_CONTEXT found =
            CertFindCertificateInStore(authorities, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr);
        if (found) {
            CertFreeCertificateContext(found);
            errors &= ~DWORD(CERT_TRUST_IS_UNTRUSTED_ROOT);
        }
    }
    std::string why;
    if (errors & CERT_TRUST_IS_REVOKED)
        why = " (it was revoked)";
    else if (errors & CERT_TRUST_IS_NOT_TIME_VALID)
        why = " (it has expired or is not valid yet)";
    else if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
        why = " (no trusted authority signed it)";
    else if (errors != 0)
        why = " (the system refuses it)";
    if (why.empty()) {
        // The host name: the chain's faults were weighed above.
        CERT_CHAIN_CONTEXT weighed = *chain;
        weighed.TrustStatus.dwErrorStatus = 0;
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, &weighed, &policy, &status))
            why = " (the system refuses it)";
        else if (status.dwError == DWORD(CERT_E_CN_NO_MATCH))
            why = " (it is made out for another host name)";
        else if (status.dwError != 0)
            why = " (the system refuses it)";
    }
    CertFreeCertificateChain(chain);
    return why.empty() ? std::string() : kNotVerified + why;
}

// One address a request goes to: the configured server's, or a redirect's.
struct THop {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
    std::wstring target;  // path and query
};

std::wstring HopUrl(const THop& hop) {
    const bool v6 = hop.host.find(L':') != std::wstring::npos;
    return std::wstring(hop.secure ? L"https://" : L"http://") + (v6 ? L"[" + hop.host + L"]" : hop.host) + L":" +
           std::to_wstring(hop.port) + hop.target;
}

// The scheme a Location names ("" when it names none: a relative address),
// in lower case.
std::string LocationScheme(std::string_view location) {
    for (size_t i = 0; i < location.size(); ++i) {
        const char c = location[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (c == ':' && i > 0) return LowerCase(std::string(location.substr(0, i)));
        if (!letter && !(i > 0 && other)) return {};
    }
    return {};
}

// The address a redirect's Location leads to from `from`; none when it
// cannot be read as an http or https address.
std::optional<THop> ResolveLocation(const THop& from, const std::wstring& location) {
    const std::wstring base = HopUrl(from);
    DWORD size = DWORD(base.size() + location.size() + 64);
    std::wstring combined(size, L'\0');
    if (!InternetCombineUrlW(base.c_str(), location.c_str(), combined.data(), &size, ICU_NO_ENCODE)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        combined.assign(size + 1, L'\0');
        if (!InternetCombineUrlW(base.c_str(), location.c_str(), combined.data(), &size, ICU_NO_ENCODE))
            return std::nullopt;
    }
    combined.resize(size);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;  // each part: a pointer into `combined` and a length
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(combined.c_str(), DWORD(combined.size()), 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0) return std::nullopt;
    THop to;
    to.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    to.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    to.port = parts.nPort;
    if (parts.lpszUrlPath) to.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) to.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    to.target = to.target.substr(0, to.target.find(L'#'));  // a fragment is not sent
    if (to.target.empty()) to.target = L"/";
    return to;
}

HINTERNET OpenInternetSession(const THttpOptions& options) {
    return InternetOpenW(Utf8ToWide(options.userAgent).c_str(),
                         options.systemProxy ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_DIRECT, nullptr,
                         nullptr, 0);
}

// What a request shares with its thread, which may outlive it. The API's
// notices for the request come here too (its context is this object's
// address); they arrive only during the thread's calls.
struct TShared {
    std::mutex mutex;
    std::condition_variable changed;
    // The thread's handles, closed by it when it ends.
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
    // Where the request goes now (a redirect changes it), the settings, and
    // whether the configured server is https.
    THop hop;
    THttpOptions options;
    bool originSecure = false;
    // Why the request failed, for the user (FailureReason); "" when the
    // API's error says nothing more than that the server did not answer.
    std::string failure;
    // The CAFile's authorities (null without CAFile), closed with the
    // handles.
    HCERTSTORE authorities = nullptr;
    bool caFileUnreadable = false;
    // The thread's one job at a time.
    std::function<void(TShared&)> job;
    bool busy = false;  // a job runs
    bool quit = false;  // the request is gone: end once the job returned
    // Sending: the outcome and the head's fields.
    bool sent = false;
    bool hasStatus = false, hasStatusText = false;
    int status = 0;
    std::string statusText;
    bool hasLength = false, chunked = false;
    uint64_t contentLength = 0;
    // The body as read ahead: bytes not yet taken from `taken` on, then
    // whether the thread saw its end, and the error of the call that failed
    // (0: the API said the body ended).
    std::string body;
    size_t taken = 0;
    bool ended = false;
    DWORD endError = 0;
    bool roomWanted = false;  // the thread waits for the caller to take bytes
    // The clocks.
    std::atomic<bool> connecting{true};
    std::atomic<int64_t> phaseStartMs{0};  // connecting began
    std::atomic<int64_t> lastByteMs{0};    // connected, or bytes received
    bool notices = false;                  // the API sends its notices for this request

    size_t Buffered() const { return body.size() - taken; }
    void CloseHandles() {
        for (HINTERNET* handle : {&request, &connection, &session}) {
            if (*handle) InternetCloseHandle(*handle);
            *handle = nullptr;
        }
        if (authorities) CertCloseStore(authorities, 0);
        authorities = nullptr;
    }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
    auto* shared = reinterpret_cast<TShared*>(context);
    if (!shared) return;
    switch (status) {
        case INTERNET_STATUS_RESOLVING_NAME:
        case INTERNET_STATUS_CONNECTING_TO_SERVER:
            // Also after a redirect to another server: a new connection.
            if (!shared->connecting) shared->phaseStartMs = NowMs();
            shared->connecting = true;
            break;
        case INTERNET_STATUS_CONNECTED_TO_SERVER:
        case INTERNET_STATUS_SENDING_REQUEST:  // on a connection made now or kept from before
            shared->lastByteMs = NowMs();
            shared->connecting = false;
            break;
        case INTERNET_STATUS_RESPONSE_RECEIVED:
            // The notice carries the bytes received; none is no sign of life.
            if (info && infoLength >= sizeof(DWORD) && *static_cast<const DWORD*>(info) == 0) break;
            shared->lastByteMs = NowMs();
            shared->connecting = false;
            break;
        default: break;
    }
}

// Opens the request for the shared hop on the shared connection, closing
// the one open before. `keep`: the connection may be kept for later
// requests.
bool OpenHopRequest(TShared& shared, bool keep) {
    if (shared.request) InternetCloseHandle(shared.request);
    // The certificate is checked by the system (INTERNET_FLAG_SECURE; the
    // flags that ignore a check are set only as CAFile above says);
    // redirects are followed here.
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT |
                        (keep ? INTERNET_FLAG_KEEP_CONNECTION : 0) | (shared.hop.secure ? INTERNET_FLAG_SECURE : 0);
    shared.request = HttpOpenRequestW(shared.connection, L"GET", shared.hop.target.c_str(), nullptr, nullptr,
                                      nullptr, flags, reinterpret_cast<DWORD_PTR>(&shared));
    if (!shared.request) return false;
    SetTimeouts(shared.request, shared.options);
    const INTERNET_STATUS_CALLBACK previous = InternetSetStatusCallbackW(shared.request, &OnStatus);
    shared.notices = reinterpret_cast<intptr_t>(previous) != -1;  // -1: the API refused the callback
    return true;
}

// Opens the connection and the request for `hop` in the shared session,
// closing the ones open before (the thread's, or the caller's before the
// thread starts).
bool OpenHop(TShared& shared, const THop& hop) {
    for (HINTERNET* handle : {&shared.request, &shared.connection}) {
        if (*handle) InternetCloseHandle(*handle);
        *handle = nullptr;
    }
    shared.hop = hop;
    shared.connection = InternetConnectW(shared.session, hop.host.c_str(), hop.port, nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, 0);
    if (!shared.connection) return false;
    SetTimeouts(shared.connection, shared.options);
    return OpenHopRequest(shared, true);
}

// The thread of one request: it runs the request's jobs, one at a time,
// until the request is gone, then closes the handles.
void ServeJobs(const std::shared_ptr<TShared>& shared) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->quit || shared->job; });
        if (shared->quit) break;
        std::function<void(TShared&)> job = std::move(shared->job);
        shared->job = nullptr;
        lock.unlock();
        job(*shared);
        job = nullptr;
        lock.lock();
        shared->busy = false;
        shared->changed.notify_all();
    }
    lock.unlock();
    shared->CloseHandles();
    --gRequestThreads;
}

bool QueryNumber(HINTERNET request, DWORD field, DWORD& value) {
    DWORD size = sizeof value;
    return HttpQueryInfoW(request, field | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr) != 0;
}

// The Location field of an answer; none when it has none.
std::optional<std::wstring> QueryLocation(HINTERNET request) {
    DWORD size = 0;
    HttpQueryInfoW(request, HTTP_QUERY_LOCATION, nullptr, &size, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, text.data(), &size, nullptr)) return std::nullopt;
    text.resize(size / sizeof(wchar_t));
    return text;
}

bool IsRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void Fail(TShared& shared, std::string why) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.failure = std::move(why);
}

// The chain the API keeps for the request's server; null when it keeps none.
PCCERT_CHAIN_CONTEXT ServerChain(HINTERNET request) {
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    DWORD size = sizeof chain;
    if (!InternetQueryOptionW(request, INTERNET_OPTION_SERVER_CERT_CHAIN_CONTEXT, &chain, &size)) return nullptr;
    return chain;
}

// The request sent again, after the system refused the https server's
// certificate for an authority it does not know, with the server's chain
// checked against CAFile (see CAFile above). The refusal cleared the chain
// the API kept for the server, so the one it keeps once this connection is
// accepted is this connection's, as long as nothing else talks to the
// server meanwhile. False, with the reason in `failure` when there is one,
// when the request failed or the chain does not verify.
bool SendCheckedByCaFile(TShared& shared, const std::wstring& headers) {
    const std::string unsure = std::string(kNotVerified) + " (another connection to the server is open, so its " +
                               "certificate cannot be checked against CAFile; try again)";
    if (gRequestThreads.load() > 1 || !OpenHopRequest(shared, false)) {
        Fail(shared, unsure);
        return false;
    }
    if (PCCERT_CHAIN_CONTEXT kept = ServerChain(shared.request)) {
        CertFreeCertificateChain(kept);
        Fail(shared, unsure);
        return false;
    }
    // The API checks all but the authority and revocation; the chain is
    // checked below, before anything of the answer is used.
    DWORD flags = 0, size = sizeof flags;
    InternetQueryOptionW(shared.request, INTERNET_OPTION_SECURITY_FLAGS, &flags, &size);
    flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_REVOCATION;
    if (!InternetSetOptionW(shared.request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) {
        Fail(shared, std::string(kNotVerified) + " (it cannot be checked against CAFile)");
        return false;
    }
    const std::wstring closing = headers + L"Connection: close\r\n";  // no connection kept unchecked
    if (!HttpSendRequestW(shared.request, closing.c_str(), DWORD(closing.size()), nullptr, 0)) {
        Fail(shared, SendFailure(GetLastError()));
        return false;
    }
    PCCERT_CHAIN_CONTEXT chain = ServerChain(shared.request);
    std::string why = chain ? CheckChain(chain, shared.authorities, shared.hop.host)
                            : std::string(kNotVerified) + " (the system gives no chain to check)";
    if (chain) CertFreeCertificateChain(chain);
    if (!why.empty()) {
        Fail(shared, std::move(why));
        return false;
    }
    return true;
}

// Sends the request, following redirects, and reads the head's fields of
// the answer: the thread's first job.
void SendJob(TShared& shared, const std::wstring& headers) {
    DWORD status = 0;
    for (int redirects = 0;; ++redirects) {
        if (shared.hop.secure && shared.caFileUnreadable)
            return Fail(shared, "the certificate authorities of CAFile " + shared.options.caFile + " cannot be read");
        if (!HttpSendRequestW(shared.request, headers.c_str(), DWORD(headers.size()), nullptr, 0)) {
            const DWORD code = GetLastError();
            // An authority the system does not know (the API reports a chain
            // it cannot complete as a failed revocation check): CAFile's?
            const bool unknownAuthority =
                code == ERROR_INTERNET_INVALID_CA || code == ERROR_INTERNET_SEC_CERT_REV_FAILED;
            if (!(shared.hop.secure && shared.authorities && unknownAuthority))
                return Fail(shared, SendFailure(code));
            if (!SendCheckedByCaFile(shared, headers)) return;
        }
        if (!QueryNumber(shared.request, HTTP_QUERY_STATUS_CODE, status) || !IsRedirect(status)) break;
        const std::optional<std::wstring> location = QueryLocation(shared.request);
        if (!location) break;  // a redirect without an address is the answer
        if (redirects == THttpSession::kMaxRedirects) return;
        // The scheme as written, so that one the API cannot read is named
        // too; a relative address keeps the scheme it comes from.
        const std::string scheme = LocationScheme(WideToUtf8(*location));
        const std::optional<THop> next = ResolveLocation(shared.hop, *location);
        const bool otherScheme = !scheme.empty() && scheme != "http" && scheme != "https";
        if (otherScheme || (next && !next->secure && shared.originSecure))
            return Fail(shared, "the server redirected to an address of a scheme that is not followed (" +
                                    WideToUtf8(*location) + ")");
        if (!next || !OpenHop(shared, *next)) return;
    }
    HINTERNET request = shared.request;
    DWORD length = 0;
    const bool hasStatus = QueryNumber(request, HTTP_QUERY_STATUS_CODE, status);
    const bool hasLength = QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, length);
    bool chunked = false;
    wchar_t coding[64] = {};
    DWORD codingSize = sizeof coding - sizeof(wchar_t);
    if (HttpQueryInfoW(request, HTTP_QUERY_TRANSFER_ENCODING, coding, &codingSize, nullptr)) {
        CharLowerW(coding);
        chunked = std::wstring_view(coding).find(L"chunked") != std::wstring_view::npos;
    } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        chunked = true;  // a list of codings too long to read: its end cannot be checked either
    }
    // The status text: its length first, then the text.
    std::string statusText;
    bool hasStatusText = false;
    DWORD size = 0;
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_TEXT, nullptr, &size, nullptr);
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size != 0) {
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_TEXT, text.data(), &size, nullptr)) {
            text.resize(size / sizeof(wchar_t));
            statusText = WideToUtf8(text);
            hasStatusText = true;
        }
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.sent = true;
    shared.hasStatus = hasStatus;
    shared.status = int(status);
    shared.hasLength = hasLength;
    shared.contentLength = length;
    shared.chunked = chunked;
    shared.hasStatusText = hasStatusText;
    shared.statusText = std::move(statusText);
}

// Reads the body ahead until it ends, fails, or the request is gone.
void ReadAheadJob(TShared& shared) {
    HINTERNET request = shared.request;
    std::vector<char> piece;
    for (;;) {
        DWORD available = 0, got = 0;
        BOOL ok = InternetQueryDataAvailable(request, &available, 0, 0);
        if (ok && available != 0) {
            piece.resize(available);
            ok = InternetReadFile(request, piece.data(), available, &got);
        }
        const DWORD code = ok ? 0 : GetLastError();
        std::unique_lock<std::mutex> lock(shared.mutex);
        if (shared.quit) return;
        if (!ok || got == 0) {
            shared.ended = true;
            shared.endError = ok ? 0 : code != 0 ? code : DWORD(ERROR_INTERNET_CONNECTION_ABORTED);
            shared.changed.notify_all();
            return;
        }
        shared.roomWanted = true;
        shared.changed.wait(lock, [&] { return shared.quit || shared.Buffered() < kMaxAheadBytes; });
        shared.roomWanted = false;
        if (shared.quit) return;
        if (shared.taken != 0 && shared.taken >= shared.body.size() / 2) {
            shared.body.erase(0, shared.taken);
            shared.taken = 0;
        }
        const bool wake = shared.Buffered() < kWakeBytes && shared.Buffered() + got >= kWakeBytes;
        shared.body.append(piece.data(), got);
        shared.lastByteMs = NowMs();
        if (wake) shared.changed.notify_all();
    }
}

// Errors that say the handle is unusable, not that the server misbehaved.
bool HandleError(DWORD code) {
    return code == ERROR_INVALID_HANDLE || code == ERROR_INTERNET_INCORRECT_HANDLE_TYPE ||
           code == ERROR_INTERNET_INCORRECT_HANDLE_STATE;
}

class TWinInetRequest final : public THttpRequest {
public:
    TWinInetRequest(const THttpSession& session, const THttpOptions& options, std::shared_ptr<TShared> shared)
        : session_(session), options_(options), shared_(std::move(shared)) {
        ++gRequestThreads;
        thread_ = std::thread([shared = shared_] { ServeJobs(shared); });
    }
    ~TWinInetRequest() override {
        bool busy;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->quit = true;
            busy = shared_->busy;
        }
        shared_->changed.notify_all();
        if (busy)
            thread_.detach();  // its call ends on its own; it then finds the request gone
        else
            thread_.join();
    }
    TWinInetRequest(const TWinInetRequest&) = delete;
    TWinInetRequest& operator=(const TWinInetRequest&) = delete;

    THttpResult Send(const std::string& extraHeaders) override;
    THttpResult QueryDataAvailable(uint32_t& available) override;
    bool Read(char* buffer, uint32_t size, uint32_t& read) override;
    bool StatusCode(int& code) override;
    bool StatusText(std::string& text) override;
    std::string FailureReason() const override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        return shared_->failure;
    }

private:
    enum class TWaited { Ready, TimedOut, Cancelled };
    // Gives the thread `job` (when there is one) and waits, in steps of
    // kIdleIntervalMs with the idle function between them, until `ready`
    // holds (asked under the lock) or a clock runs out; `sending`: the
    // connect time-out applies while the notices say it connects.
    TWaited Wait(std::function<void(TShared&)> job, const std::function<bool()>& ready, bool sending);
    // The end of the body, once the thread saw it.
    THttpResult BodyEnd() const;

    const THttpSession& session_;
    const THttpOptions options_;
    std::shared_ptr<TShared> shared_;
    std::thread thread_;
    bool givenUp_ = false;  // a wait ended before its call: nothing more is asked
    bool sent_ = false;
    bool reading_ = false;
    uint64_t received_ = 0;
};

// The session's own handles stand for its steps (opened, connected: the
// log's lines); every request opens handles of its own with the same
// settings (see Handles above).
class TWinInetSession final : public THttpSession {
public:
    ~TWinInetSession() override {
        CloseConnection();
        CloseSession();
    }

    bool AttemptConnect() override { return InternetAttemptConnect(0) == ERROR_SUCCESS; }

    bool ConnectedState(uint32_t& flags) override {
        DWORD state = 0;
        if (!InternetGetConnectedState(&state, 0)) return false;
        flags = state;
        return true;
    }

    bool Open(const THttpOptions& options) override {
        CloseConnection();
        CloseSession();
        options_ = options;
        session_ = OpenInternetSession(options);
        if (!session_) return false;
        SetTimeouts(session_, options);
        return true;
    }

    bool Connect(const TServerAddress& server) override {
        if (!session_) return false;
        connection_ = InternetConnectW(session_, Utf8ToWide(server.host).c_str(), INTERNET_PORT(server.port),
                                       nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        if (!connection_) return false;
        SetTimeouts(connection_, options_);
        server_ = server;
        return true;
    }

    std::unique_ptr<THttpRequest> OpenRequest(const std::string& target) override {
        if (!connection_) return nullptr;
        // The request's own handles, its thread's to close; the notices go
        // to what it shares with its thread.
        auto shared = std::make_shared<TShared>();
        shared->options = options_;
        shared->originSecure = server_.secure;
        if (!options_.caFile.empty()) {
            // A file that cannot be read fails the request when it is sent.
            shared->authorities = LoadAuthorities(options_.caFile);
            shared->caFileUnreadable = !shared->authorities;
        }
        THop hop;
        hop.secure = server_.secure;
        hop.host = Utf8ToWide(server_.host);
        hop.port = INTERNET_PORT(server_.port);
        hop.target = Utf8ToWide(target);
        shared->session = OpenInternetSession(options_);
        if (shared->session) SetTimeouts(shared->session, options_);
        if (!shared->session || !OpenHop(*shared, hop)) {
            shared->CloseHandles();
            return nullptr;
        }
        return std::make_unique<TWinInetRequest>(*this, options_, std::move(shared));
    }

    void CloseConnection() override {
        if (connection_) InternetCloseHandle(connection_);
        connection_ = nullptr;
    }

    void CloseSession() override {
        if (session_) InternetCloseHandle(session_);
        session_ = nullptr;
    }

    bool HasConnection() const override { return connection_ != nullptr; }
    bool HasSession() const override { return session_ != nullptr; }
    bool SupportsHttps() const override { return true; }

private:
    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    THttpOptions options_;
    TServerAddress server_;
};

TWinInetRequest::TWaited TWinInetRequest::Wait(std::function<void(TShared&)> job,
                                               const std::function<bool()>& ready, bool sending) {
    const int64_t start = NowMs();
    // Without notices the phases cannot be told apart: sending may take both
    // time-outs.
    const bool phases = sending && shared_->notices;
    const int64_t sendLimitMs = int64_t(options_.connectTimeoutMs) + options_.stallTimeoutMs;
    auto expired = [&](int64_t now) {
        if (phases && shared_->connecting) return now - shared_->phaseStartMs >= options_.connectTimeoutMs;
        if (sending && !phases) return now - start >= sendLimitMs;
        // The stall counts from the last byte, or from now when the caller
        // comes back after the thread had to wait for it.
        return now - std::max<int64_t>(shared_->lastByteMs, start) >= options_.stallTimeoutMs;
    };
    std::unique_lock<std::mutex> lock(shared_->mutex);
    if (job) {
        shared_->job = std::move(job);
        shared_->busy = true;
        shared_->changed.notify_all();
    }
    for (;;) {
        if (shared_->changed.wait_for(lock, Ms(kIdleIntervalMs), ready)) return TWaited::Ready;
        lock.unlock();
        const bool cancelled = session_.idle && session_.idle();
        lock.lock();
        if (ready()) return TWaited::Ready;
        if (cancelled || expired(NowMs())) {
            givenUp_ = true;
            return cancelled ? TWaited::Cancelled : TWaited::TimedOut;
        }
    }
}

THttpResult TWinInetRequest::Send(const std::string& extraHeaders) {
    if (givenUp_ || sent_) return THttpResult::Failed;
    sent_ = true;
    const int64_t start = NowMs();
    shared_->connecting = true;
    shared_->phaseStartMs = start;
    shared_->lastByteMs = start;
    const TWaited waited = Wait([headers = Utf8ToWide(extraHeaders)](TShared& shared) { SendJob(shared, headers); },
                                [this] { return !shared_->busy; }, true);
    if (waited == TWaited::Cancelled) return THttpResult::Cancelled;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return waited == TWaited::Ready && shared_->sent ? THttpResult::Ok : THttpResult::Failed;
}

THttpResult TWinInetRequest::BodyEnd() const {
    // A failed wait for more of the body: the connection broke or the API's
    // own receive time-out ended it.
    if (shared_->endError != 0) return HandleError(shared_->endError) ? THttpResult::Failed : THttpResult::Cut;
    // The end of the body, as far as the API can tell.
    if (shared_->hasLength && received_ < shared_->contentLength) return THttpResult::Cut;
    if (shared_->chunked && (knownLength == 0 || received_ != knownLength)) return THttpResult::Cut;
    return THttpResult::Ok;
}

THttpResult TWinInetRequest::QueryDataAvailable(uint32_t& available) {
    available = 0;
    if (givenUp_ || !shared_->sent) return THttpResult::Failed;
    std::function<void(TShared&)> job;
    if (!reading_) {
        reading_ = true;
        job = ReadAheadJob;
    }
    const TWaited waited =
        Wait(std::move(job), [this] { return shared_->Buffered() > 0 || shared_->ended; }, false);
    if (waited == TWaited::Cancelled) return THttpResult::Cancelled;
    if (waited == TWaited::TimedOut) return THttpResult::Cut;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->Buffered() > 0) {
        available = uint32_t(std::min<size_t>(shared_->Buffered(), UINT32_MAX));
        return THttpResult::Ok;
    }
    return BodyEnd();
}

bool TWinInetRequest::Read(char* buffer, uint32_t size, uint32_t& read) {
    // Takes what the thread read ahead: this does not wait.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    read = uint32_t(std::min<size_t>(size, shared_->Buffered()));
    if (read > 0) std::memcpy(buffer, shared_->body.data() + shared_->taken, read);
    shared_->taken += read;
    received_ += read;
    if (shared_->roomWanted) shared_->changed.notify_all();
    return true;
}

bool TWinInetRequest::StatusCode(int& code) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->sent || !shared_->hasStatus) return false;
    code = shared_->status;
    return true;
}

bool TWinInetRequest::StatusText(std::string& text) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->sent || !shared_->hasStatusText) return false;
    text = shared_->statusText;
    return true;
}

}  // namespace

std::unique_ptr<THttpSession> CreateHttpSession() { return std::make_unique<TWinInetSession>(); }

}  // namespace kuv::update
