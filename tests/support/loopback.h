#pragma once
// TCP sockets on 127.0.0.1 at a port the system chooses, for tests that need
// a peer: a listening socket for a fake server, or a port that refuses
// connections.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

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

}  // namespace tolvar::testing
