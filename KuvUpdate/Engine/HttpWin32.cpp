// HTTP with the Windows Internet API. Its calls block until the server
// answers or its own time-outs (connect, receive = the stall time-out)
// expire; the idle function is not called while they wait.
#include "KuvUpdate/Engine/Http.h"

#include "common/platform/Win32Text.h"

#include <windows.h>
#include <wininet.h>

namespace kuv::update {

namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;

class TWinInetRequest final : public THttpRequest {
public:
    explicit TWinInetRequest(HINTERNET request) : request_(request) {}
    ~TWinInetRequest() override { InternetCloseHandle(request_); }
    TWinInetRequest(const TWinInetRequest&) = delete;
    TWinInetRequest& operator=(const TWinInetRequest&) = delete;

    THttpResult Send(const std::string& extraHeaders) override {
        const std::wstring headers = Utf8ToWide(extraHeaders);
        if (!HttpSendRequestW(request_, headers.c_str(), DWORD(-1), nullptr, 0)) return THttpResult::Failed;
        DWORD length = 0, size = sizeof length;
        hasLength_ = HttpQueryInfoW(request_, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                                    nullptr) != 0;
        contentLength_ = length;
        return THttpResult::Ok;
    }

    THttpResult QueryDataAvailable(uint32_t& available) override {
        DWORD bytes = 0;
        if (!InternetQueryDataAvailable(request_, &bytes, 0, 0)) {
            const DWORD code = GetLastError();
            const bool broken = code == ERROR_INTERNET_TIMEOUT || code == ERROR_INTERNET_CONNECTION_ABORTED ||
                                code == ERROR_INTERNET_CONNECTION_RESET;
            return broken ? THttpResult::Cut : THttpResult::Failed;
        }
        available = bytes;
        // The connection closed before the announced length: the body is cut.
        if (bytes == 0 && hasLength_ && received_ < contentLength_) return THttpResult::Cut;
        return THttpResult::Ok;
    }

    bool Read(char* buffer, uint32_t size, uint32_t& read) override {
        DWORD got = 0;
        if (!InternetReadFile(request_, buffer, size, &got)) return false;
        read = got;
        received_ += got;
        return true;
    }

    bool StatusCode(int& code) override {
        DWORD value = 0, size = sizeof value;
        if (!HttpQueryInfoW(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr))
            return false;
        code = int(value);
        return true;
    }

    bool StatusText(std::string& text) override {
        DWORD size = 0;
        HttpQueryInfoW(request_, HTTP_QUERY_STATUS_TEXT, nullptr, &size, nullptr);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (!HttpQueryInfoW(request_, HTTP_QUERY_STATUS_TEXT, buffer.data(), &size, nullptr)) return false;
        buffer.resize(size / sizeof(wchar_t));
        text = WideToUtf8(buffer);
        return true;
    }

private:
    HINTERNET request_;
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
        session_ = InternetOpenW(Utf8ToWide(options.userAgent).c_str(),
                                 options.systemProxy ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_DIRECT,
                                 nullptr, nullptr, 0);
        if (!session_) return false;
        DWORD connect = DWORD(options.connectTimeoutMs), stall = DWORD(options.stallTimeoutMs);
        InternetSetOptionW(session_, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
        InternetSetOptionW(session_, INTERNET_OPTION_RECEIVE_TIMEOUT, &stall, sizeof stall);
        InternetSetOptionW(session_, INTERNET_OPTION_SEND_TIMEOUT, &stall, sizeof stall);
        return true;
    }

    bool Connect(const TServerAddress& server) override {
        if (!session_) return false;
        connection_ = InternetConnectW(session_, Utf8ToWide(server.host).c_str(), INTERNET_PORT(server.port),
                                       nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        return connection_ != nullptr;
    }

    std::unique_ptr<THttpRequest> OpenRequest(const std::string& target) override {
        if (!connection_) return nullptr;
        const HINTERNET request = HttpOpenRequestW(connection_, L"GET", Utf8ToWide(target).c_str(), nullptr,
                                                   nullptr, nullptr,
                                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION, 0);
        if (!request) return nullptr;
        return std::make_unique<TWinInetRequest>(request);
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
};

}  // namespace

std::unique_ptr<THttpSession> CreateHttpSession() { return std::make_unique<TWinInetSession>(); }

}  // namespace kuv::update
