// A real HTTP server for the updater's tests: in this process, on
// 127.0.0.1 at a port the system picks, with handlers set per test and a
// record of every request it got. Paths without a handler answer 404.
//
// Fault modes, each at its own path:
//   Status        answers with a status and a small page
//   DropMidBody   announces the whole length, sends half, closes
//   StallMidBody  sends the first part, then nothing until the server ends
//   LongerLength  announces more bytes than it sends, then closes
//   ShorterLength announces fewer bytes than it sends
//   Redirect      302 to another path
//   Silent        accepts the request and never answers until the server ends
//
// ServeTls adds an https listener (its own port) with the same handlers and
// record: a test serves one publication over both and points the updater
// at either.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kuv::test {

struct TRecordedRequest {
    std::string method, target, userAgent, contentType, body;
    bool tls = false;  // arrived at the https listener
};

// Certificates made with the openssl program for an https test server, in
// a temporary folder of their own: an authority, and a certificate it
// signed for the host names and addresses `subjectAltName` lists
// ("IP:127.0.0.1", "DNS:other.example").
struct TTestCertificates {
    std::string authorityFile;    // the authority's certificate (PEM), what CAFile names
    std::string certificateFile;  // the server's certificate (PEM)
    std::string keyFile;          // the server's private key (PEM)
};
TTestCertificates MakeTestCertificates(const std::string& subjectAltName);

class THttpServer {
public:
    using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;

    THttpServer();
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string Url() const;
    // Starts the https listener with a server certificate and its key (PEM
    // files); false when it cannot listen.
    bool ServeTls(const std::string& certificateFile, const std::string& keyFile);
    // "https://127.0.0.1:<its port>"
    std::string TlsUrl() const;

    // `path` is the request path as it arrives, percent-escapes decoded
    // ("/download/kuv-plus/list.aspx").
    void Handle(const std::string& path, THandler handler);
    void Serve(const std::string& path, std::string body);
    void ServeStatus(const std::string& path, int status, std::string page);
    void DropMidBody(const std::string& path, std::string body);
    void StallMidBody(const std::string& path, std::string body, size_t firstPart);
    void LongerLength(const std::string& path, std::string body, size_t announced);
    void ShorterLength(const std::string& path, std::string body, size_t announced);
    void Redirect(const std::string& path, const std::string& to);
    void Silent(const std::string& path);

    std::vector<TRecordedRequest> Requests() const;
    // The targets of the requests so far, in order.
    std::vector<std::string> Targets() const;

    // Lets every stalled answer end (the server does this when it stops).
    void ReleaseStalls();

private:
    void Dispatch(const httplib::Request& request, httplib::Response& response, bool tls);
    void Start(httplib::Server& server, std::thread& thread, int& port, bool tls);
    void WaitForRelease();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> tlsServer_;
    std::thread tlsThread_;
    int tlsPort_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stallsReleased_ = false;
    std::map<std::string, THandler> handlers_;
    std::vector<TRecordedRequest> requests_;
};

// A local port nobody listens on (bound and closed again at once).
int ClosedPort();

}  // namespace kuv::test
