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
// End of the body. The API reports the end of a chunked body the same way
// whether the terminating chunk came or the connection closed before it
// (measured under wine, for a cut at a chunk's end, in its size line and in
// its data). Such a body is therefore whole only when it holds exactly the
// length the caller knows from elsewhere (THttpRequest::knownLength);
// otherwise it is cut. A body with a Content-Length is cut when it ends
// short of it.
#include "KuvUpdate/Engine/Http.h"

#include "common/platform/Win32Text.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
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
}

bool QueryNumber(HINTERNET request, DWORD field, DWORD& value) {
    DWORD size = sizeof value;
    return HttpQueryInfoW(request, field | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr) != 0;
}

// Sends the request and reads the head's fields: the thread's first job.
void SendJob(TShared& shared, const std::wstring& headers) {
    HINTERNET request = shared.request;
    if (!HttpSendRequestW(request, headers.c_str(), DWORD(headers.size()), nullptr, 0)) return;
    DWORD status = 0, length = 0;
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
        shared->session = OpenInternetSession(options_);
        if (shared->session) {
            SetTimeouts(shared->session, options_);
            shared->connection = InternetConnectW(shared->session, Utf8ToWide(server_.host).c_str(),
                                                  INTERNET_PORT(server_.port), nullptr, nullptr,
                                                  INTERNET_SERVICE_HTTP, 0, 0);
        }
        if (shared->connection) {
            SetTimeouts(shared->connection, options_);
            shared->request = HttpOpenRequestW(shared->connection, L"GET", Utf8ToWide(target).c_str(), nullptr,
                                               nullptr, nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION,
                                               reinterpret_cast<DWORD_PTR>(shared.get()));
        }
        if (!shared->request) {
            shared->CloseHandles();
            return nullptr;
        }
        SetTimeouts(shared->request, options_);
        const INTERNET_STATUS_CALLBACK previous = InternetSetStatusCallbackW(shared->request, &OnStatus);
        shared->notices = reinterpret_cast<intptr_t>(previous) != -1;  // -1: the API refused the callback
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
