#include "standins/testweb/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "channel/channel.h"
#include "platform/ascii_case.h"
#include "platform/registry.h"
#include "standins/testweb/http_request.h"
#include "standins/testweb/site.h"

namespace tolvar::testweb {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kSendTimeout = 10s;  // for each send of an answer
// Static files larger than this are not served (a stand-in, not a file server).
constexpr std::uintmax_t kMaxFileBytes = 64 << 20;

const char* reasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

std::string contentTypeOf(const fs::path& file) {
    const std::string ext = asciiLower(file.extension().string());
    if (ext == ".htm" || ext == ".html" || ext == ".asp" || ext == ".php") return "text/html";
    if (ext == ".txt") return "text/plain";
    if (ext == ".css") return "text/css";
    if (ext == ".js") return "text/javascript";
    if (ext == ".gif") return "image/gif";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void respond(int fd, int status, const std::string& type, const std::string& body, bool withBody = true) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                       "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    sendAll(fd, head);
    if (withBody) sendAll(fd, body);
}

void respondError(int fd, int status) {
    respond(fd, status, "text/plain; charset=utf-8", std::to_string(status) + " " + reasonOf(status) + "\n");
}

struct Head {
    enum class Outcome { Complete, TooLong, TimedOut, Ended, Failed };
    Outcome outcome;
    std::string text;  // with its blank line, when complete
};

// The request head, which must come whole within wait however it trickles
// in, so that slow senders cannot hold the connections' places for long.
Head readHead(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string data;
    char buffer[4096];
    for (;;) {
        const std::size_t end = requestHeadEnd(data);
        if (end != std::string::npos) return {Head::Outcome::Complete, data.substr(0, end)};
        if (data.size() > kMaxRequestHead) return {Head::Outcome::TooLong, {}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {Head::Outcome::TimedOut, {}};
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return {Head::Outcome::Failed, {}};
        if (ready <= 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) return {Head::Outcome::Ended, {}};
        if (got < 0) {
            if (errno == EINTR) continue;
            return {Head::Outcome::Failed, {}};
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> readFile(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool answers(int action, const channel::Message& message) {
    return (action == 1 && message.kind == channel::MessageKind::Notice) ||
           (action == 2 && message.kind == channel::MessageKind::CodedNotice);
}

}  // namespace

Server::Server(ServerOptions options) : options_(std::move(options)), registry_(options_.registryFolder) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 64) != 0) {
        const std::string why = std::strerror(errno);
        ::close(listenFd_);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + why);
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

Server::~Server() { ::close(listenFd_); }

void Server::run(const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (::poll(&waiting, 1, 200) <= 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (active_ >= kMaxConnections) {
            respondError(client, 503);
            ::close(client);
            continue;
        }
        ++active_;
        {
            std::lock_guard lock(clientsMutex_);
            clients_.insert(client);
        }
        std::thread([this, client] {
            handle(client);
            {
                std::lock_guard lock(clientsMutex_);
                clients_.erase(client);
            }
            ::close(client);
            --active_;
        }).detach();
    }
    // Requests still waiting for an engine end at once; the threads then finish.
    stopping_ = true;
    {
        std::lock_guard lock(clientsMutex_);
        for (int client : clients_) ::shutdown(client, SHUT_RDWR);
    }
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (active_ > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
}

void Server::handle(int client) {
    const timeval timeout{static_cast<time_t>(std::chrono::seconds(kSendTimeout).count()), 0};
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    const Head head = readHead(client, options_.headWait);
    switch (head.outcome) {
        case Head::Outcome::Complete: break;
        case Head::Outcome::TooLong: return respondError(client, 431);
        case Head::Outcome::TimedOut: return respondError(client, 408);
        case Head::Outcome::Ended: return respondError(client, 400);  // a half-closed client still reads it
        case Head::Outcome::Failed: return;
    }
    const auto request = parseRequestHead(head.text);
    if (!request) return respondError(client, 400);
    const bool isHead = request->method == "HEAD";
    if (request->method != "GET" && !isHead) return respondError(client, 405);

    Resolved resolved;
    {
        std::lock_guard lock(registryMutex_);
        try {
            resolved = resolve(readVirtualRoots(registry_.localMachine()), request->path);
        } catch (const std::exception& error) {
            std::cerr << "tolvar-testweb: cannot read the virtual roots: " << error.what() << '\n';
            return respondError(client, 500);
        }
    }
    int status = 200;
    if (resolved.kind == Resolved::Kind::Refused) status = 403;
    std::optional<std::string> content;
    if (resolved.kind == Resolved::Kind::File) content = readFile(resolved.file);
    if (status == 200 && !content) status = 404;
    std::cout << request->method << ' ' << request->path << (request->query.empty() ? "" : "?") << request->query
              << ' ' << status << std::endl;
    if (status != 200) return respondError(client, status);

    if (const std::string ext = asciiLower(resolved.file.extension().string()); ext == ".asp" || ext == ".php") {
        if (const auto notifyId = testPageNotifyId(*content)) {
            return respond(client, 200, "text/plain; charset=utf-8", playTestPage(*notifyId, request->query), !isHead);
        }
    }
    respond(client, 200, contentTypeOf(resolved.file), *content, !isHead);
}

// Hands ?ACTION=n to the application's engine and, for 1 and 2, waits a while
// for its answer so that it reaches the console before this request ends.
std::string Server::playTestPage(const std::string& notifyId, const std::string& query) {
    const auto value = queryValue(query, "ACTION");
    if (!value || (*value != "1" && *value != "2" && *value != "3")) {
        return "test page of " + notifyId + ": no ACTION (1, 2 or 3) given\n";
    }
    const int action = *value->data() - '0';
    try {
        channel::Listener listener(notifyId, options_.runtimeFolder);
        channel::Sender(options_.runtimeFolder).send(notifyId, channel::testAction(action));
        if (action == 3) return "ACTION=3 handed to the engine of " + notifyId + "\n";
        const auto deadline = std::chrono::steady_clock::now() + options_.answerWait;
        for (auto now = std::chrono::steady_clock::now(); now < deadline && !stopping_;
             now = std::chrono::steady_clock::now()) {
            const auto message = listener.receiveFor(
                std::min<std::chrono::milliseconds>(100ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
            if (message && answers(action, *message)) {
                return "ACTION=" + *value + ": the engine of " + notifyId + " answered\n";
            }
        }
        return "ACTION=" + *value + ": no answer from the engine of " + notifyId + "\n";
    } catch (const channel::ChannelError& error) {
        return "ACTION=" + *value + ": the channel of " + notifyId + " cannot be used: " + error.what() + "\n";
    }
}

}  // namespace tolvar::testweb
