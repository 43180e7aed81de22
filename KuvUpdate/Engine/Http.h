// The platform's HTTP client, as the download engine uses it: one session
// with one connection to the distributor's server, and one GET request at a
// time on it. The engine (Downloader.h) writes the log lines; these calls
// only say what happened. One file per platform: HttpPosix.cpp (libcurl),
// HttpWin32.cpp (the Windows Internet API).
//
// Waiting: every call that waits for the server calls the session's idle
// function at least every kIdleIntervalMs, so that the window stays alive
// while the server is silent; when it returns true (the user cancelled) the
// call gives up with THttpResult::Cancelled. Connecting takes at most the
// connect time-out; a request that receives no byte for the stall time-out
// fails.
//
// An https server (TServerAddress::secure) is talked to with its
// certificate checked against the system's authorities and the options'
// CA file, for the server's host name; a certificate that does not verify
// fails the request. Redirects are followed only to https from an https
// server, and only to http or https from an http server.
#pragma once

#include "KuvUpdate/Engine/UpdateSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kuv::update {

inline constexpr int kIdleIntervalMs = 50;

// Connected-state flags, as the log spells them (see Downloader.cpp).
enum : uint32_t {
    kConnModem = 0x01,
    kConnLan = 0x02,
    kConnProxy = 0x04,
    kConnRas = 0x10,
    kConnOffline = 0x20,
    kConnConfigured = 0x40,
};

enum class THttpResult {
    Ok,
    Failed,     // the call itself failed (no answer, no session, ...)
    Cut,        // the body ended early: connection dropped, stalled, or shorter than announced
    Cancelled,  // the idle function asked to stop
};

struct THttpOptions {
    std::string userAgent;
    bool systemProxy = false;  // the system's proxy settings; otherwise direct
    int connectTimeoutMs = kDefaultConnectTimeoutMs;
    int stallTimeoutMs = kDefaultStallTimeoutMs;
    std::string caFile;  // authorities trusted beside the system's (PEM); "" for the system's only
};

class THttpRequest {
public:
    virtual ~THttpRequest() = default;
    // Sends the request with `extraHeaders` ("Name: value\r\n" lines) and no
    // body, and waits for the head of the answer (redirects followed, at
    // most kMaxRedirects). Failed: no answer.
    virtual THttpResult Send(const std::string& extraHeaders) = 0;
    // Waits until body bytes can be read; `available` is how many, 0 once
    // the whole body was read. Cut when the body cannot be completed.
    virtual THttpResult QueryDataAvailable(uint32_t& available) = 0;
    // Reads up to `size` bytes (at most what was announced as available).
    virtual bool Read(char* buffer, uint32_t size, uint32_t& read) = 0;
    virtual bool StatusCode(int& code) = 0;
    virtual bool StatusText(std::string& text) = 0;
    // Why the request failed, in words, when the client can tell the
    // user something the log's call names do not: an https server whose
    // certificate does not verify, an authority file that cannot be read,
    // a redirect to a scheme that is not followed. "" otherwise.
    virtual std::string FailureReason() const { return {}; }

    // The body's length when the caller knows it from elsewhere (0: not
    // known). A client that cannot tell a body of chunks that ended from one
    // whose connection closed early takes it as whole only when it holds
    // exactly this many bytes.
    uint64_t knownLength = 0;
};

class THttpSession {
public:
    static constexpr int kMaxRedirects = 5;

    virtual ~THttpSession() = default;
    // Whether the machine may use the network at all.
    virtual bool AttemptConnect() = 0;
    // The machine's connected state, kConn* flags.
    virtual bool ConnectedState(uint32_t& flags) = 0;
    virtual bool Open(const THttpOptions& options) = 0;
    virtual bool Connect(const TServerAddress& server) = 0;
    // A GET request for `target` (path and query, from RequestTarget) that
    // bypasses any cache and keeps the connection; none when it cannot be
    // made.
    virtual std::unique_ptr<THttpRequest> OpenRequest(const std::string& target) = 0;
    // Close what is open; safe to call in any state.
    virtual void CloseConnection() = 0;
    virtual void CloseSession() = 0;
    virtual bool HasConnection() const = 0;
    virtual bool HasSession() const = 0;
    // Whether this client talks https with the certificate checks above;
    // an https server is refused by a client that does not (it is never
    // asked over plain http instead).
    virtual bool SupportsHttps() const { return false; }

    // Called while a request waits; true asks it to give up.
    std::function<bool()> idle;
};

std::unique_ptr<THttpSession> CreateHttpSession();

}  // namespace kuv::update
