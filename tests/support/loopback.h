#pragma once
// TCP sockets on 127.0.0.1 at a port the system chooses, for tests that need
// a peer: a listening socket for a fake server, a server for one client, or
// a port that refuses connections.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace tolvar::testing {

// A socket bound to 127.0.0.1 on a free port, listening when asked; the port
// is written to `port`.
inline int openLoopbackSocket(bool listening, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (listening) ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Whether something on 127.0.0.1 accepts a connection at port: a server
// started by a test is ready.
inline bool loopbackPortAccepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

// A loopback port that refuses connections: bound, never listening, held
// while this lives, so no other test takes it meanwhile.
class RefusingPort {
public:
    RefusingPort() : fd_(openLoopbackSocket(false, port_)) {}
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int port_ = 0;
    int fd_;
};

// A server for one client on a free loopback port, on a thread of its own:
// it says greeting at once (a mail server's, or nothing), reads what the
// client sends first, answers it (an HTTP server's answer, or nothing) and
// keeps the connection until the client closes it or the server ends, so a
// client waiting for more waits until it gives up.
class OneShotServer {
public:
    OneShotServer(std::string greeting, std::string answer) : listener_(openLoopbackSocket(true, port_)) {
        thread_ = std::thread([this, greeting = std::move(greeting), answer = std::move(answer)] {
            const int client = ::accept(listener_, nullptr, nullptr);
            {
                std::lock_guard lock(mutex_);
                if (client < 0 || ending_) {
                    if (client >= 0) ::close(client);
                    return;
                }
                client_ = client;
                tookClient_ = true;
            }
            if (!greeting.empty()) [[maybe_unused]] auto sent = ::send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            char request[4096];
            [[maybe_unused]] auto got = ::recv(client, request, sizeof request, 0);
            if (!answer.empty()) [[maybe_unused]] auto sent = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            while (::recv(client, request, sizeof request, 0) > 0) {
            }
            std::lock_guard lock(mutex_);
            ::close(std::exchange(client_, -1));
        });
    }
    ~OneShotServer() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);  // a client that never gave up
        }
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    OneShotServer(const OneShotServer&) = delete;
    OneShotServer& operator=(const OneShotServer&) = delete;
    int port() const { return port_; }
    // Whether a client connected: a test that cancels a transfer under way waits for it.
    bool tookClient() const {
        std::lock_guard lock(mutex_);
        return tookClient_;
    }

private:
    int port_ = 0;
    const int listener_;
    mutable std::mutex mutex_;
    int client_ = -1;
    bool tookClient_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace tolvar::testing
