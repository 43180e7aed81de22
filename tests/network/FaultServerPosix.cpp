// kuv-fault-server: an HTTP server that misbehaves on purpose, for the
// download engine's network-fault cases run from another process (the
// Windows build under wine). Plain sockets on 127.0.0.1, ports the system
// picks; it prints them, one line each, then serves until it is killed:
//
//   kuv-fault-server [FOLDER]
//
//   http <port>       requests by the first component of their path, below
//                     (/stall and /stall/download/kuv-plus/list.aspx alike,
//                     so that a server setting http://127.0.0.1:<port>/stall
//                     makes every request of the updater stall)
//   blackhole <port>  a port whose connections are never accepted: its
//                     queue of accepted connections is held full, so the
//                     system drops every new connection request unanswered
//                     (a connection attempt waits as for an address that
//                     never answers)
//
//   component      answer
//   /whole         200, Content-Length 100000, the whole body
//   /chunked       200, chunked, 100000 bytes in chunks of 10000, the terminating chunk
//   /slow          200, Content-Length 10000, ten pieces of 1000 bytes 300 ms apart
//   /silent        nothing: the request is read and never answered
//   /stall         200, Content-Length 100000, the first 1000 bytes, then nothing
//   /length-cut    200, Content-Length 100000, 50000 bytes, then the connection closes
//   /chunked-cut   200, chunked, 50000 bytes in chunks of 10000, then the connection
//                  closes without the terminating chunk
//   /longer        200, Content-Length 100100, all of it (100 bytes more than the
//                  100000 a catalogue would announce)
//   /files         the file FOLDER + the rest of the path, with its Content-Length
//                  (kuv-fault-server FOLDER): a publication served whole
//   /files-longer  the same, but every file whose name does not begin with "list."
//                  with 100 bytes more than it has
//   /files-chunked the same as /files, chunked
//   /to-https      302, Location https://localhost:PORT/REST for /to-https/PORT/REST:
//                  an http server that sends its clients to an https one
//   other          404, a short page (also a file that is not there)
//
// Every answer says "Connection: close". Body byte i is 'a' + i % 26.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

constexpr size_t kBodyBytes = 100000;
constexpr size_t kChunkBytes = 10000;

std::string Body(size_t from, size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = char('a' + (from + i) % 26);
    return bytes;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        sent += size_t(n);
    }
    return true;
}

// Holds the connection open, sending nothing, until the client closes it.
void WaitForClose(int fd) {
    char buffer[4096];
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

std::string Head(const char* status, const std::string& fields) {
    return std::string("HTTP/1.1 ") + status + "\r\n" + fields + "Connection: close\r\n\r\n";
}

std::string LengthHead(size_t length) {
    return Head("200 OK", "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
                              "\r\n");
}

std::string Chunk(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

void SendChunked(int fd, const std::string& body, bool terminate) {
    if (!SendAll(fd, Head("200 OK", "Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n")))
        return;
    for (size_t at = 0; at < body.size(); at += kChunkBytes)
        if (!SendAll(fd, Chunk(body.substr(at, kChunkBytes)))) return;
    if (terminate) SendAll(fd, "0\r\n\r\n");
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The request's path with its percent-escapes decoded, once its head has
// arrived; "" when it never did.
std::string ReadRequestPath(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return "";
        head.append(buffer, size_t(n));
    }
    const size_t start = head.find(' ');
    const size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
    if (end == std::string::npos) return "";
    const std::string raw = head.substr(start + 1, end - start - 1);
    std::string path;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
            path += char(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
            i += 2;
        } else {
            path += raw[i];
        }
    }
    return path;
}

std::string g_folder;  // served below /files (none: "")

void SendNotFound(int fd) {
    const std::string page = "<html><body>not here</body></html>";
    SendAll(fd, Head("404 Not Found",
                     "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) + "\r\n") +
                    page);
}

// A file of the folder: `rest` is the path after the first component.
void SendFile(int fd, const std::string& component, const std::string& rest) {
    std::ifstream file(g_folder + rest, std::ios::binary);
    if (g_folder.empty() || rest.empty() || rest.find("..") != std::string::npos || !file) return SendNotFound(fd);
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const bool list = rest.compare(rest.rfind('/') + 1, 5, "list.") == 0;
    if (component == "/files-longer" && !list) bytes += Body(0, 100);
    if (component == "/files-chunked")
        SendChunked(fd, bytes, true);
    else
        SendAll(fd, LengthHead(bytes.size()) + bytes);
}

void Serve(int fd) {
    const std::string full = ReadRequestPath(fd);
    const std::string path = full.substr(0, full.find('/', 1));
    const std::string rest = path.size() < full.size() ? full.substr(path.size()) : "";
    if (path == "/whole") {
        SendAll(fd, LengthHead(kBodyBytes) + Body(0, kBodyBytes));
    } else if (path == "/chunked") {
        SendChunked(fd, Body(0, kBodyBytes), true);
    } else if (path == "/slow") {
        const size_t piece = 1000;
        if (SendAll(fd, LengthHead(10 * piece)))
            for (size_t at = 0; at < 10 * piece; at += piece) {
                if (at != 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (!SendAll(fd, Body(at, piece))) break;
            }
    } else if (path == "/silent") {
        WaitForClose(fd);
    } else if (path == "/stall") {
        if (SendAll(fd, LengthHead(kBodyBytes) + Body(0, 1000))) WaitForClose(fd);
    } else if (path == "/length-cut") {
        SendAll(fd, LengthHead(kBodyBytes) + Body(0, kBodyBytes / 2));
    } else if (path == "/chunked-cut") {
        SendChunked(fd, Body(0, kBodyBytes / 2), false);
    } else if (path == "/longer") {
        SendAll(fd, LengthHead(kBodyBytes + 100) + Body(0, kBodyBytes + 100));
    } else if (path == "/to-https" && rest.size() > 1) {
        const size_t slash = rest.find('/', 1);
        const std::string port = rest.substr(1, slash == std::string::npos ? slash : slash - 1);
        const std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
        SendAll(fd, Head("302 Found", "Location: https://localhost:" + port + target + "\r\nContent-Length: 0\r\n"));
    } else if (path == "/files" || path == "/files-longer" || path == "/files-chunked") {
        SendFile(fd, path, rest);
    } else if (!full.empty()) {
        SendNotFound(fd);
    }
    // A closing that drops nothing the client has not read yet.
    shutdown(fd, SHUT_WR);
    WaitForClose(fd);
    close(fd);
}

int ListenOn(int backlog, int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

enum class TAttempt { Connected, Pending, Refused };

// What a connection attempt to `port` came to within `waitMs`; `fd` is its
// socket (-1 when none could be made).
TAttempt Attempt(int port, int waitMs, int& fd) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return TAttempt::Refused;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return TAttempt::Connected;
    if (errno != EINPROGRESS) return TAttempt::Refused;
    pollfd watch{fd, POLLOUT, 0};
    if (poll(&watch, 1, waitMs) == 0) return TAttempt::Pending;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0 ? TAttempt::Connected : TAttempt::Refused;
}

// A listening socket never accepted from, with its queue filled by
// connections of our own until one more attempt goes unanswered (not
// refused: a system that refuses when the queue is full gives no black hole).
int BlackHole(int& port) {
    const int fd = ListenOn(0, port);
    if (fd < 0) return -1;
    for (int filled = 0; filled < 8; ++filled) {
        int client = -1;
        const TAttempt attempt = Attempt(port, 300, client);
        if (attempt == TAttempt::Connected) continue;  // kept open: it holds its place in the queue
        if (client >= 0) close(client);
        if (attempt == TAttempt::Pending) return fd;
        break;
    }
    close(fd);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_folder = argv[1];
    int httpPort = 0, holePort = 0;
    const int server = ListenOn(64, httpPort);
    const int hole = BlackHole(holePort);
    if (server < 0 || hole < 0) {
        std::fprintf(stderr, "kuv-fault-server: cannot listen on 127.0.0.1%s\n",
                     server < 0 ? "" : ", or no port there leaves connection attempts unanswered");
        return 1;
    }
    std::printf("http %d\nblackhole %d\n", httpPort, holePort);
    std::fflush(stdout);
    for (;;) {
        const int client = accept(server, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::fprintf(stderr, "kuv-fault-server: accept: %s\n", std::strerror(errno));
            return 1;
        }
        std::thread(Serve, client).detach();
    }
}
