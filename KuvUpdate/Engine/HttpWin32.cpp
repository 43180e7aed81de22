// HTTP with the Windows Internet API.
//
// Waiting. The API's calls block, and not every implementation honours its
// time-out options (measured under wine: the connect time-out is ignored,
// the receive time-outs only when set on the connection or request handle,
// and closing a handle does not end a call blocked on it). So every call
// that can wait for the server (sending the request, asking what arrived)
// runs on a thread of the request's own while the caller's thread waits in
// steps of kIdleIntervalMs, calling the session's idle function between
// them and keeping the clocks itself:
//
//   phase                        ends the request when
//   resolving, connecting        ConnectTimeout passed since it began
//   connected, answer arriving   StallTimeout passed since the last byte
//
// The phases and the bytes come from the API's status notices (connecting,
// connected, receiving, received), which it sends on the calling thread.
// A request that times out or is cancelled is given up: its handle is
// closed and its thread left to end when the blocked call returns; it holds
// nothing of the caller's.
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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kuv::update {

namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

int64_t NowMs() { return std::chrono::duration_cast<Ms>(Clock::now().time_since_epoch()).count(); }

// What the status notices of one request tell: the phase and when the
// server last did something. Shared with the request's call thread, which
// receives the notices; it outlives every call that may send one.
struct TRequestClock {
    std::atomic<bool> connecting{true};
    std::atomic<int64_t> phaseStartMs{0};  // connecting began
    std::atomic<int64_t> lastByteMs{0};    // connected, or bytes received
    bool notices = false;                  // the API sends its notices for this request
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
    auto* clock = reinterpret_cast<TRequestClock*>(context);
    if (!clock) return;
    switch (status) {
        case INTERNET_STATUS_RESOLVING_NAME:
        case INTERNET_STATUS_CONNECTING_TO_SERVER:
            // Also after a redirect to another server: a new connection.
            if (!clock->connecting) clock->phaseStartMs = NowMs();
            clock->connecting = true;
            break;
        case INTERNET_STATUS_CONNECTED_TO_SERVER:
        case INTERNET_STATUS_SENDING_REQUEST:  // on a connection made now or kept from before
            clock->lastByteMs = NowMs();
            clock->connecting = false;
            break;
        case INTERNET_STATUS_RESPONSE_RECEIVED:
            // The notice carries the bytes received; none is no sign of life.
            if (info && infoLength >= sizeof(DWORD) && *static_cast<const DWORD*>(info) == 0) break;
            clock->lastByteMs = NowMs();
            clock->connecting = false;
            break;
        default: break;
    }
}

// One thread that runs the blocking calls of one request, one at a time.
// A call the caller stops waiting for keeps the thread until it returns;
// the thread then ends by itself.
class TCallThread {
public:
    TCallThread() : shared_(std::make_shared<TShared>()) {
        thread_ = std::thread([shared = shared_] { Serve(*shared); });
    }
    ~TCallThread() {
        bool busy;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->quit = true;
            busy = shared_->busy;
        }
        shared_->changed.notify_all();
        if (busy)
            thread_.detach();  // given up: it ends when its call returns
        else
            thread_.join();
    }
    TCallThread(const TCallThread&) = delete;
    TCallThread& operator=(const TCallThread&) = delete;

    // Runs `call` (which owns everything it uses) on the thread. Between
    // steps of kIdleIntervalMs, `keepWaiting` is asked; true when the call
    // returned, false when `keepWaiting` gave up first (the thread is then
    // still busy and takes no other call).
    bool Run(std::function<void()> call, const std::function<bool()>& keepWaiting) {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        if (shared_->busy) return false;
        shared_->job = std::move(call);
        shared_->busy = true;
        shared_->changed.notify_all();
        for (;;) {
            if (shared_->changed.wait_for(lock, Ms(kIdleIntervalMs), [&] { return !shared_->busy; })) return true;
            lock.unlock();
            const bool wait = keepWaiting();
            lock.lock();
            if (!shared_->busy) return true;
            if (!wait) return false;
        }
    }

private:
    struct TShared {
        std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> job;
        bool busy = false;
        bool quit = false;
    };

    static void Serve(TShared& shared) {
        std::unique_lock<std::mutex> lock(shared.mutex);
        for (;;) {
            shared.changed.wait(lock, [&] { return shared.quit || shared.job; });
            if (!shared.job) return;
            std::function<void()> job = std::move(shared.job);
            shared.job = nullptr;
            lock.unlock();
            job();
            job = nullptr;  // what the call held goes before the caller hears of it
            lock.lock();
            shared.busy = false;
            shared.changed.notify_all();
        }
    }

    std::shared_ptr<TShared> shared_;
    std::thread thread_;
};

// The outcome of one blocking call, kept apart from the caller, who may
// have stopped waiting for it.
struct TCallResult {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD available = 0;
};

// Errors that say the handle is unusable, not that the server misbehaved.
bool HandleError(DWORD code) {
    return code == ERROR_INVALID_HANDLE || code == ERROR_INTERNET_INCORRECT_HANDLE_TYPE ||
           code == ERROR_INTERNET_INCORRECT_HANDLE_STATE;
}

class TWinInetSession;

class TWinInetRequest final : public THttpRequest {
public:
    TWinInetRequest(TWinInetSession& session, HINTERNET request, std::shared_ptr<TRequestClock> clock)
        : session_(session), request_(request), clock_(std::move(clock)) {}
    ~TWinInetRequest() override { Close(); }
    TWinInetRequest(const TWinInetRequest&) = delete;
    TWinInetRequest& operator=(const TWinInetRequest&) = delete;

    THttpResult Send(const std::string& extraHeaders) override;
    THttpResult QueryDataAvailable(uint32_t& available) override;
    bool Read(char* buffer, uint32_t size, uint32_t& read) override;
    bool StatusCode(int& code) override;
    bool StatusText(std::string& text) override;

private:
    enum class TWaited { Returned, TimedOut, Cancelled };
    // Runs `call` on the call thread under the request's clocks; `sending`:
    // the connect time-out applies while the notices say it connects.
    TWaited Wait(std::function<void()> call, bool sending);
    void Close() {
        if (request_) InternetCloseHandle(request_);
        request_ = nullptr;
    }

    TWinInetSession& session_;
    HINTERNET request_;
    std::shared_ptr<TRequestClock> clock_;
    TCallThread calls_;
    bool chunked_ = false;
    bool hasLength_ = false;
    uint64_t contentLength_ = 0;
    uint64_t received_ = 0;
};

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
        session_ = InternetOpenW(Utf8ToWide(options.userAgent).c_str(),
                                 options.systemProxy ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_DIRECT,
                                 nullptr, nullptr, 0);
        if (!session_) return false;
        SetTimeouts(session_);
        return true;
    }

    bool Connect(const TServerAddress& server) override {
        if (!session_) return false;
        connection_ = InternetConnectW(session_, Utf8ToWide(server.host).c_str(), INTERNET_PORT(server.port),
                                       nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        if (!connection_) return false;
        SetTimeouts(connection_);
        return true;
    }

    std::unique_ptr<THttpRequest> OpenRequest(const std::string& target) override {
        if (!connection_) return nullptr;
        // The notices of the request go to its clock: the context is the
        // clock's address, and the clock lives as long as the request or its
        // last call.
        auto clock = std::make_shared<TRequestClock>();
        const HINTERNET request = HttpOpenRequestW(
            connection_, L"GET", Utf8ToWide(target).c_str(), nullptr, nullptr, nullptr,
            INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION, reinterpret_cast<DWORD_PTR>(clock.get()));
        if (!request) return nullptr;
        SetTimeouts(request);
        const INTERNET_STATUS_CALLBACK previous = InternetSetStatusCallbackW(request, &OnStatus);
        clock->notices = reinterpret_cast<intptr_t>(previous) != -1;  // -1: the API refused the callback
        return std::make_unique<TWinInetRequest>(*this, request, std::move(clock));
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

    const THttpOptions& Options() const { return options_; }

private:
    // The API's own time-outs, for the implementations that honour them; the
    // request keeps its clocks in any case. Each handle gets them: not every
    // implementation hands them down from the session.
    void SetTimeouts(HINTERNET handle) const {
        DWORD connect = DWORD(options_.connectTimeoutMs), stall = DWORD(options_.stallTimeoutMs);
        InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
        InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &stall, sizeof stall);
        InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &stall, sizeof stall);
        InternetSetOptionW(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &stall, sizeof stall);
    }

    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    THttpOptions options_;
};

TWinInetRequest::TWaited TWinInetRequest::Wait(std::function<void()> call, bool sending) {
    const THttpOptions& options = session_.Options();
    const int64_t start = NowMs();
    clock_->phaseStartMs = start;
    clock_->lastByteMs = start;
    // Without notices the phases cannot be told apart: a request may take
    // both time-outs to send, and the stall counts from the call.
    const bool phases = sending && clock_->notices;
    const int64_t sendLimitMs = int64_t(options.connectTimeoutMs) + options.stallTimeoutMs;
    bool cancelled = false;
    const bool returned = calls_.Run(std::move(call), [&] {
        if (session_.idle && session_.idle()) {
            cancelled = true;
            return false;
        }
        const int64_t now = NowMs();
        if (phases && clock_->connecting) return now - clock_->phaseStartMs < options.connectTimeoutMs;
        if (sending && !phases) return now - start < sendLimitMs;
        return now - clock_->lastByteMs < options.stallTimeoutMs;
    });
    if (returned) return TWaited::Returned;
    // Given up: the blocked call keeps the closed handle's object until it
    // returns; nothing more is asked of this request.
    Close();
    return cancelled ? TWaited::Cancelled : TWaited::TimedOut;
}

THttpResult TWinInetRequest::Send(const std::string& extraHeaders) {
    if (!request_) return THttpResult::Failed;
    auto result = std::make_shared<TCallResult>();
    const TWaited waited = Wait(
        [request = request_, headers = Utf8ToWide(extraHeaders), clock = clock_, result] {
            result->ok = HttpSendRequestW(request, headers.c_str(), DWORD(headers.size()), nullptr, 0);
            result->error = result->ok ? 0 : GetLastError();
        },
        true);
    if (waited == TWaited::Cancelled) return THttpResult::Cancelled;
    if (waited == TWaited::TimedOut || !result->ok) return THttpResult::Failed;

    DWORD length = 0, size = sizeof length;
    hasLength_ = HttpQueryInfoW(request_, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                                nullptr) != 0;
    contentLength_ = length;
    wchar_t coding[64] = {};
    DWORD codingSize = sizeof coding - sizeof(wchar_t);
    if (HttpQueryInfoW(request_, HTTP_QUERY_TRANSFER_ENCODING, coding, &codingSize, nullptr)) {
        CharLowerW(coding);
        chunked_ = std::wstring_view(coding).find(L"chunked") != std::wstring_view::npos;
    } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        chunked_ = true;  // a list of codings too long to read: its end cannot be checked either
    }
    return THttpResult::Ok;
}

THttpResult TWinInetRequest::QueryDataAvailable(uint32_t& available) {
    available = 0;
    if (!request_) return THttpResult::Failed;
    auto result = std::make_shared<TCallResult>();
    const TWaited waited = Wait(
        [request = request_, clock = clock_, result] {
            result->ok = InternetQueryDataAvailable(request, &result->available, 0, 0);
            result->error = result->ok ? 0 : GetLastError();
        },
        false);
    if (waited == TWaited::Cancelled) return THttpResult::Cancelled;
    if (waited == TWaited::TimedOut) return THttpResult::Cut;
    // A failed wait for more of the body: the connection broke or the API's
    // own receive time-out ended it.
    if (!result->ok) return HandleError(result->error) ? THttpResult::Failed : THttpResult::Cut;
    available = result->available;
    if (available != 0) return THttpResult::Ok;
    // The end of the body, as far as the API can tell.
    if (hasLength_ && received_ < contentLength_) return THttpResult::Cut;
    if (chunked_ && (knownLength == 0 || received_ != knownLength)) return THttpResult::Cut;
    return THttpResult::Ok;
}

bool TWinInetRequest::Read(char* buffer, uint32_t size, uint32_t& read) {
    // Only what was announced as available is read: this does not wait.
    DWORD got = 0;
    if (!request_ || !InternetReadFile(request_, buffer, size, &got)) return false;
    read = got;
    received_ += got;
    return true;
}

bool TWinInetRequest::StatusCode(int& code) {
    DWORD value = 0, size = sizeof value;
    if (!request_ ||
        !HttpQueryInfoW(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr))
        return false;
    code = int(value);
    return true;
}

bool TWinInetRequest::StatusText(std::string& text) {
    if (!request_) return false;
    DWORD size = 0;
    HttpQueryInfoW(request_, HTTP_QUERY_STATUS_TEXT, nullptr, &size, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (!HttpQueryInfoW(request_, HTTP_QUERY_STATUS_TEXT, buffer.data(), &size, nullptr)) return false;
    buffer.resize(size / sizeof(wchar_t));
    text = WideToUtf8(buffer);
    return true;
}

}  // namespace

std::unique_ptr<THttpSession> CreateHttpSession() { return std::make_unique<TWinInetSession>(); }

}  // namespace kuv::update
