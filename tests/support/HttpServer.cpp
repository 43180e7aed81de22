#include "HttpServer.h"

#include "TempDir.h"
#include "WaitFor.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kuv::test {

namespace {

// WaitForRelease gives up after this wait even when stallsReleased_ is still false, so a test that
// never calls ReleaseStalls only waits this long per stalled answer.
constexpr auto kStallLimit = std::chrono::seconds(30);  // a stalled answer ends by itself after this

}  // namespace

// Start fills port_ with the port the system picked, so Url() is usable as soon as the constructor
// returns.
THttpServer::THttpServer() : server_(std::make_unique<httplib::Server>()) {
    Start(*server_, thread_, port_, false);
}

// Stalls are released first because a handler blocked in WaitForRelease would otherwise hold a
// worker thread until kStallLimit ran out while stop() waits for it; each listener thread is
// joined after its server stops.
THttpServer::~THttpServer() {
    ReleaseStalls();
    server_->stop();
    thread_.join();
    if (tlsServer_) {
        tlsServer_->stop();
        tlsThread_.join();
    }
}

// Shared by both listeners; `tls` is captured so that Dispatch can mark each recorded request with
// the listener it arrived at.
void THttpServer::Start(httplib::Server& server, std::thread& thread, int& port, bool tls) {
    // Idle keep-alive connections close after one second, so stop() does not wait long on clients
    // that keep a connection open.
    server.set_keep_alive_timeout(1);
    auto dispatch = [this, tls](const httplib::Request& request, httplib::Response& response) {
        Dispatch(request, response, tls);
    };
    // The ".*" pattern matches every path, so routing is done by Dispatch's own table; that table
    // can change while the server runs.
    server.Get(".*", dispatch);
    server.Post(".*", dispatch);
    // Binding before the thread starts makes the port known at once; httplib returns -1 when
    // binding fails, which ServeTls checks.
    port = server.bind_to_any_port("127.0.0.1");
    // The thread holds `server` by reference, so the server object must live until the thread is
    // joined in the destructor.
    thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only ends a server that already runs its accept loop.
    WaitFor([&server] { return server.is_running(); }, 10000);
}

// A certificate or key that cannot be loaded makes is_valid() false; false is then returned before
// any listener or thread is started.
bool THttpServer::ServeTls(const std::string& certificateFile, const std::string& keyFile) {
    auto server = std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str());
    if (!server->is_valid()) return false;
    tlsServer_ = std::move(server);
    Start(*tlsServer_, tlsThread_, tlsPort_, true);
    return tlsPort_ > 0;
}

std::string THttpServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string THttpServer::TlsUrl() const { return "https://127.0.0.1:" + std::to_string(tlsPort_); }

// The request is recorded before the handler lookup, so requests that get 404 still show up in
// Requests().
void THttpServer::Dispatch(const httplib::Request& request, httplib::Response& response, bool tls) {
    THandler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.method, request.target, request.get_header_value("User-Agent"),
                             request.get_header_value("Content-Type"), request.body, tls});
        // The lookup uses request.path, which has no query and has percent-escapes decoded, while
        // the record keeps the raw target.
        const auto found = handlers_.find(request.path);
        if (found != handlers_.end()) handler = found->second;
    }
    // The handler is copied out and run after the lock is released: stalling handlers take mutex_
    // in WaitForRelease, and running them under the lock would deadlock.
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
        response.set_content("<html>not here</html>", "text/html");
    }
}

// Registering a path a second time replaces its earlier handler.
void THttpServer::Handle(const std::string& path, THandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

void THttpServer::Serve(const std::string& path, std::string body) {
    Handle(path, [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
}

void THttpServer::ServeStatus(const std::string& path, int status, std::string page) {
    Handle(path, [status, page = std::move(page)](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(page, "text/html");
    });
}

// For a 10-byte body this announces 10 bytes, sends the first 5 and then closes the connection.
void THttpServer::DropMidBody(const std::string& path, std::string body) {
    LongerLength(path, body.substr(0, body.size() / 2), body.size());
}

// The string sits in a shared_ptr so that every copy of the handler and provider shares one body.
// The provider receives the count of bytes already sent, writes the rest in one call, and on the
// next call returns false.
void THttpServer::LongerLength(const std::string& path, std::string body, size_t announced) {
    auto shared = std::make_shared<std::string>(std::move(body));
    Handle(path, [shared, announced](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(announced, "application/octet-stream",
                                      [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset >= shared->size()) return false;  // closes the connection
                                          sink.write(shared->data() + offset, shared->size() - offset);
                                          return true;
                                      });
    });
}

// The whole body goes out on the first call whatever `announced` says, so a client reading 10
// bytes against an announced 4 gets the extra bytes.
void THttpServer::ShorterLength(const std::string& path, std::string body, size_t announced) {
    auto shared = std::make_shared<std::string>(std::move(body));
    Handle(path, [shared, announced](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(announced, "application/octet-stream",
                                      [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset == 0) sink.write(shared->data(), shared->size());
                                          return true;
                                      });
    });
}

// `firstPart` must not exceed the body's size, because exactly that many bytes are read from it.
void THttpServer::StallMidBody(const std::string& path, std::string body, size_t firstPart) {
    auto shared = std::make_shared<std::string>(std::move(body));
    Handle(path, [this, shared, firstPart](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(shared->size(), "application/octet-stream",
                                      [this, shared, firstPart](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset == 0) {
                                              sink.write(shared->data(), firstPart);
                                              return true;
                                          }
                                          // The second call blocks until release or kStallLimit,
                                          // then returns false, so the rest of the body is never
                                          // sent.
                                          WaitForRelease();
                                          return false;
                                      });
    });
}

void THttpServer::Redirect(const std::string& path, const std::string& to) {
    // httplib's set_redirect answers 302 by default.
    Handle(path, [to](const httplib::Request&, httplib::Response& response) { response.set_redirect(to); });
}

void THttpServer::Silent(const std::string& path) {
    // The handler blocks before any status or header is set, so the client sees nothing at all
    // until the release; the 503 only goes out afterwards.
    Handle(path, [this](const httplib::Request&, httplib::Response& response) {
        WaitForRelease();
        response.status = 503;
    });
}

void THttpServer::WaitForRelease() {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. It also makes any stall that starts after
    // ReleaseStalls return at once, because the flag is never reset.
    released_.wait_for(lock, kStallLimit, [this] { return stallsReleased_; });
}

void THttpServer::ReleaseStalls() {
    {
        std::lock_guard lock(mutex_);
        stallsReleased_ = true;
    }
    // Notifying after the lock is dropped lets the woken waiters take mutex_ without blocking on
    // the notifier.
    released_.notify_all();
}

std::vector<TRecordedRequest> THttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    // A copy is returned, so callers can iterate over it while the server keeps recording.
    return requests_;
}

std::vector<std::string> THttpServer::Targets() const {
    std::vector<std::string> targets;
    for (const auto& r : Requests()) targets.push_back(r.target);
    return targets;
}

// The static folder lasts until the process ends, and the counter gives every call its own file
// names. The three openssl steps are chained with &&, so a failing step skips the rest, fails the
// test through EXPECT_EQ, and still returns the paths.
TTestCertificates MakeTestCertificates(const std::string& subjectAltName) {
    static TTempDir folder;
    static int count = 0;
    const std::string name = "server" + std::to_string(++count);
    TTestCertificates files;
    files.authorityFile = folder.File(name + "-authority.pem");
    files.certificateFile = folder.File(name + ".pem");
    files.keyFile = folder.File(name + ".key");
    const std::string authorityKey = folder.File(name + "-authority.key"), request = folder.File(name + ".csr"),
                      extensions = folder.File(name + ".ext");
    // The extension file puts the requested names into the server certificate and marks it as a
    // server-only, non-authority certificate.
    WriteWholeFileAtomic(extensions, "subjectAltName=" + subjectAltName +
                                   "\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n");
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string make =
        "openssl req -x509" + ec + " -days 2 -subj '/CN=KUV-Plus test authority' -keyout '" + authorityKey +
        "' -out '" + files.authorityFile +
        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null"
        " && openssl req" + ec + " -subj '/CN=KUV-Plus test server' -keyout '" + files.keyFile + "' -out '" +
        request + "' 2>/dev/null && openssl x509 -req -days 2 -in '" + request + "' -CA '" + files.authorityFile +
        "' -CAkey '" + authorityKey + "' -CAcreateserial -extfile '" + extensions + "' -out '" +
        files.certificateFile + "' 2>/dev/null";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    return files;
}

// Binding to port 0 lets the system pick a free loopback port, and the socket is closed again
// right away; when socket or bind fails, 0 is returned.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

}  // namespace kuv::test
