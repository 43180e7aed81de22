// HTTP with libcurl's multi interface: the updater's one thread drives the
// transfer itself, waiting on the socket at most kIdleIntervalMs at a time,
// so the window's events run while the server is silent and a stall is
// measured from the last byte received. https goes through libcurl's TLS
// with the system's authorities (and the CAFile setting's), peer and host
// name verified.
#include "KuvUpdate/Engine/Http.h"

#include "common/Text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kuv::update {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// OnBody checks this limit before it appends, so the unread bytes can go over it by at most one
// delivered piece. Once the limit is reached, the transfer pauses until QueryDataAvailable finds
// nothing left to read.
constexpr size_t kMaxBufferedBytes = 1 << 20;  // body bytes held before the transfer pauses
// This is the receive buffer size asked of libcurl through CURLOPT_BUFFERSIZE.
constexpr long kReceiveBufferBytes = 256 * 1024;

// The function-local static runs curl_global_init once, even with concurrent callers. A failure is
// remembered, so every later call returns false without trying again.
bool CurlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The proxy variables libcurl reads for http and https.
bool EnvironmentNamesProxy() {
    // A variable that is set but empty counts as unset.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

class TCurlSession;

// One GET on its own easy handle, run in the session's multi handle. Send adds the handle and
// drives the transfer until the final head arrives. QueryDataAvailable drives it until body bytes
// are buffered, and Read copies them out. The session must outlive the request, because the
// destructor and every drive use session_.Multi().
class TCurlRequest final : public THttpRequest {
public:
    TCurlRequest(TCurlSession& session, const std::string& url, bool secure);
    ~TCurlRequest() override;
    TCurlRequest(const TCurlRequest&) = delete;
    TCurlRequest& operator=(const TCurlRequest&) = delete;

    // False when curl_easy_init failed; OpenRequest then returns null instead of the request.
    bool Valid() const { return easy_ != nullptr; }
    THttpResult Send(const std::string& extraHeaders) override;
    THttpResult QueryDataAvailable(uint32_t& available) override;
    bool Read(char* buffer, uint32_t size, uint32_t& read) override;
    bool StatusCode(int& code) override;
    bool StatusText(std::string& text) override;
    std::string FailureReason() const override;

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static int OnConnected(void* self, char*, char*, int, int);
    size_t Buffered() const { return body_.size() - readPos_; }
    // Runs the transfer until `ready` holds or the transfer ended. Cancelled
    // when the idle function asked for it; otherwise Ok.
    template <typename Ready>
    THttpResult Drive(Ready ready);
    void Perform();
    void Stop(CURLcode why);

    // added_ tells whether easy_ is in the multi handle. done_ is set by libcurl's completion
    // message or by Stop, and result_ then holds the outcome. headDone_ is set only by the head of
    // a final answer.
    TCurlSession& session_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    bool added_ = false;
    bool headDone_ = false;
    bool done_ = false;
    bool paused_ = false;
    CURLcode result_ = CURLE_OK;
    int status_ = 0;
    std::string statusText_;
    bool sawLocation_ = false;
    // The unread body is body_ from readPos_ on.
    std::vector<char> body_;
    size_t readPos_ = 0;
    // The stall clock: the last header or body byte, or a new connection.
    Clock::time_point lastByte_;
    // libcurl writes its error text here as the CURLOPT_ERRORBUFFER. As a member it lives exactly
    // as long as easy_.
    char errorText_[CURL_ERROR_SIZE] = {};
};

// No socket is opened by Connect: it only records the server. Each request builds its own URL, and
// the multi handle keeps finished connections for later requests until CloseSession.
class TCurlSession final : public THttpSession {
public:
    ~TCurlSession() override { CloseSession(); }

    bool AttemptConnect() override { return CurlReady(); }

    bool ConnectedState(uint32_t& flags) override {
        // Configured and LAN are always reported; the proxy flag depends only on the environment.
        flags = kConnConfigured | kConnLan | (EnvironmentNamesProxy() ? uint32_t(kConnProxy) : 0u);
        return true;
    }

    // Options are stored before any request exists, because each request reads them in its
    // constructor.
    bool Open(const THttpOptions& options) override {
        CloseSession();
        if (!CurlReady()) return false;
        options_ = options;
        multi_ = curl_multi_init();
        return multi_ != nullptr;
    }

    bool Connect(const TServerAddress& server) override {
        if (!multi_) return false;
        server_ = server;
        connected_ = true;
        return true;
    }

    std::unique_ptr<THttpRequest> OpenRequest(const std::string& target) override {
        if (!connected_) return nullptr;
        const bool v6 = server_.host.find(':') != std::string::npos;
        const std::string host = v6 ? "[" + server_.host + "]" : server_.host;
        const char* scheme = server_.secure ? "https://" : "http://";
        auto request = std::make_unique<TCurlRequest>(
            *this, scheme + host + ":" + std::to_string(server_.port) + target, server_.secure);
        if (!request->Valid()) return nullptr;
        return request;
    }

    // Only the flag is cleared; kept connections stay in the multi handle.
    void CloseConnection() override { connected_ = false; }

    // Afterwards Multi() is null, so a request still alive skips curl_multi_remove_handle in its
    // destructor.
    void CloseSession() override {
        connected_ = false;
        if (multi_) curl_multi_cleanup(multi_);  // also closes the connections it kept alive
        multi_ = nullptr;
    }

    bool HasConnection() const override { return connected_; }
    bool HasSession() const override { return multi_ != nullptr; }
    bool SupportsHttps() const override { return true; }

    CURLM* Multi() const { return multi_; }
    const THttpOptions& Options() const { return options_; }

private:
    CURLM* multi_ = nullptr;
    bool connected_ = false;
    THttpOptions options_;
    TServerAddress server_;
};

TCurlRequest::TCurlRequest(TCurlSession& session, const std::string& url, bool secure) : session_(session) {
    easy_ = curl_easy_init();
    if (!easy_) return;
    const THttpOptions& options = session.Options();
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.userAgent.c_str());
    // An https server's answers stay on https: a redirect to http (or any
    // other scheme) fails the request.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    // Both the peer's certificate and the host name it names are checked.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's authorities stay trusted (libcurl's built-in CA folder);
    // the file adds a private one.
    if (!options.caFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, long(THttpSession::kMaxRedirects));
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    // This keeps libcurl from using signals for its time-outs.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // An empty proxy string makes libcurl ignore the proxy environment variables as well.
    if (!options.systemProxy) curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &TCurlRequest::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &TCurlRequest::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // libcurl calls this once a connection is made, before the request goes out on it.
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &TCurlRequest::OnConnected);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
}

// The handle leaves the multi handle before it is cleaned up. The header list is freed last, since
// the easy handle points at it.
TCurlRequest::~TCurlRequest() {
    if (added_ && session_.Multi()) curl_multi_remove_handle(session_.Multi(), easy_);
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
}

// Called once per head line, the blank line that ends a head included. Returning n lets the
// transfer go on. For example, "HTTP/1.1 404 Not Found\r\n" gives status 404 and text "Not Found",
// while "HTTP/2 200\r\n" gives 200 and empty text.
size_t TCurlRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& r = *static_cast<TCurlRequest*>(self);
    const size_t n = size * count;
    std::string_view line(data, n);
    r.lastByte_ = Clock::now();
    // rfind with position 0 is a prefix test.
    if (line.rfind("HTTP/", 0) == 0) {
        // Status line of one answer (there is one per redirect): code and reason.
        r.sawLocation_ = false;
        r.status_ = 0;
        r.statusText_.clear();
        const size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            std::string_view rest = line.substr(space + 1);
            size_t i = 0;
            while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])))
                r.status_ = r.status_ * 10 + (rest[i++] - '0');
            rest = rest.substr(i);
            while (!rest.empty() && (rest.front() == ' ')) rest.remove_prefix(1);
            while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
            r.statusText_ = std::string(rest);
        }
    } else if (StartsWithNoCase(line, "location:")) {
        r.sawLocation_ = true;
    } else if (line == "\r\n" || line == "\n") {
        // End of one answer's head: interim answers and redirects that will
        // be followed are not the answer.
        const bool interim = r.status_ >= 100 && r.status_ < 200;
        const bool redirect = r.status_ >= 300 && r.status_ < 400 && r.sawLocation_;
        if (!interim && !redirect) r.headDone_ = true;
    }
    return n;
}

int TCurlRequest::OnConnected(void* self, char*, char*, int, int) {
    // Connected (again, after a redirect): the server's silence counts from now.
    static_cast<TCurlRequest*>(self)->lastByte_ = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// A paused write is not consumed: libcurl delivers the same bytes again after curl_easy_pause with
// CURLPAUSE_CONT.
size_t TCurlRequest::OnBody(char* data, size_t size, size_t count, void* self) {
    auto& r = *static_cast<TCurlRequest*>(self);
    const size_t n = size * count;
    if (r.Buffered() >= kMaxBufferedBytes) {
        r.paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Storage is reset only when every byte was taken; otherwise new bytes go after the unread
    // ones.
    if (r.readPos_ == r.body_.size()) {
        r.body_.clear();
        r.readPos_ = 0;
    }
    r.body_.insert(r.body_.end(), data, data + n);
    r.lastByte_ = Clock::now();
    return n;
}

// One non-blocking step of every transfer in the multi handle. Completion messages are drained,
// and only this handle's message is kept.
void TCurlRequest::Perform() {
    int running = 0;
    curl_multi_perform(session_.Multi(), &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(session_.Multi(), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
            done_ = true;
            result_ = msg->data.result;
        }
    }
}

// A stopped transfer looks to QueryDataAvailable like a transfer that ended with `why`.
void TCurlRequest::Stop(CURLcode why) {
    // Taking the transfer out of the session closes its connection.
    curl_multi_remove_handle(session_.Multi(), easy_);
    added_ = false;
    done_ = true;
    result_ = why;
}

// Each turn of the loop takes one libcurl step, then checks readiness, the stall, and the idle
// interval. Otherwise it sleeps until whichever of the next idle call or the stall comes first. A
// cancel leaves the transfer in the multi handle.
template <typename Ready>
THttpResult TCurlRequest::Drive(Ready ready) {
    const Ms stall(session_.Options().stallTimeoutMs);
    const Ms idleEvery(kIdleIntervalMs);
    Clock::time_point lastIdle = Clock::now();
    for (;;) {
        Perform();
        if (ready() || done_) return THttpResult::Ok;
        const Clock::time_point now = Clock::now();
        if (now - lastByte_ >= stall) {
            Stop(CURLE_OPERATION_TIMEDOUT);
            return THttpResult::Ok;
        }
        if (now - lastIdle >= idleEvery) {
            lastIdle = now;
            if (session_.idle && session_.idle()) return THttpResult::Cancelled;
            continue;
        }
        const auto untilIdle = std::chrono::duration_cast<Ms>(lastIdle + idleEvery - now);
        const auto untilStall = std::chrono::duration_cast<Ms>(lastByte_ + stall - now);
        // The wait is at least 1 ms. For example, with 40 ms until idle and 2000 ms until the
        // stall, it waits 40 ms. curl_multi_poll returns earlier on socket activity.
        const int waitMs = int(std::max<Ms::rep>(1, std::min(untilIdle, untilStall).count()));
        curl_multi_poll(session_.Multi(), nullptr, 0, waitMs, nullptr);
    }
}

THttpResult TCurlRequest::Send(const std::string& extraHeaders) {
    // extraHeaders is split at CRLF, and empty pieces are skipped. For example, "A: 1\r\nB: 2\r\n"
    // gives two entries.
    size_t start = 0;
    while (start < extraHeaders.size()) {
        size_t end = extraHeaders.find("\r\n", start);
        if (end == std::string::npos) end = extraHeaders.size();
        if (end > start) headers_ = curl_slist_append(headers_, extraHeaders.substr(start, end - start).c_str());
        start = end + 2;
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    if (curl_multi_add_handle(session_.Multi(), easy_) != CURLM_OK) return THttpResult::Failed;
    added_ = true;
    // Making the connection has its own time-out; the stall clock starts
    // once it is made.
    lastByte_ = Clock::now() + Ms(session_.Options().connectTimeoutMs);
    const THttpResult waited = Drive([this] { return headDone_; });
    if (waited != THttpResult::Ok) return waited;
    if (done_ && result_ == CURLE_OK) headDone_ = true;  // an answer without a final head of its own
    // A transfer that failed before its final head gives Failed, and FailureReason tells why.
    return headDone_ ? THttpResult::Ok : THttpResult::Failed;
}

// With Ok, available == 0 means the body ended whole. Cut means the transfer ended with an error,
// a stall time-out included.
THttpResult TCurlRequest::QueryDataAvailable(uint32_t& available) {
    available = 0;
    if (!headDone_) return THttpResult::Failed;
    if (Buffered() == 0) {
        if (paused_) {
            paused_ = false;
            // Time spent paused waiting for the caller is not counted as server silence.
            lastByte_ = Clock::now();
            curl_easy_pause(easy_, CURLPAUSE_CONT);
        }
        const THttpResult waited = Drive([this] { return Buffered() > 0; });
        if (waited != THttpResult::Ok) return waited;
    }
    if (Buffered() > 0) {
        available = uint32_t(Buffered());
        return THttpResult::Ok;
    }
    return result_ == CURLE_OK ? THttpResult::Ok : THttpResult::Cut;
}

// This never waits and never fails: it copies up to `size` buffered bytes. More bytes arrive only
// through QueryDataAvailable.
bool TCurlRequest::Read(char* buffer, uint32_t size, uint32_t& read) {
    read = uint32_t(std::min<size_t>(size, Buffered()));
    if (read > 0) std::memcpy(buffer, body_.data() + readPos_, read);
    readPos_ += read;
    return true;
}

bool TCurlRequest::StatusCode(int& code) {
    // The result is false until a final head arrived, or when its status line held no number.
    if (!headDone_ || status_ == 0) return false;
    code = status_;
    return true;
}

bool TCurlRequest::StatusText(std::string& text) {
    if (!headDone_) return false;
    text = statusText_;
    return true;
}

std::string TCurlRequest::FailureReason() const {
    if (!done_) return {};
    // libcurl's own error text is appended in parentheses when it wrote any.
    const std::string detail = errorText_[0] ? std::string(" (") + errorText_ + ")" : std::string();
    switch (result_) {
        case CURLE_PEER_FAILED_VERIFICATION:
            return "the server's certificate does not verify" + detail;
        case CURLE_SSL_CACERT_BADFILE:
            return "the certificate authorities of CAFile " + session_.Options().caFile + " cannot be read" + detail;
        case CURLE_SSL_CONNECT_ERROR:
            return "no secure connection with the server" + detail;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "the server redirected to an address of a scheme that is not followed" + detail;
        // Other results give an empty reason, the stall time-out included.
        default: return {};
    }
}

}  // namespace

std::unique_ptr<THttpSession> CreateHttpSession() { return std::make_unique<TCurlSession>(); }

}  // namespace kuv::update
