#pragma once
// TCP sockets on 127.0.0.1 at a port the system chooses, for tests that need
// a peer: a listening socket for a fake server, or a port that refuses
// connections.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
