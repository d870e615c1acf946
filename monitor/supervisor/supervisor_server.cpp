/*
 * Runs the supervisor's Unix socket server. The constructor refuses to start when another
 * supervisor already answers on the path, removes a leftover socket file, then binds and listens
 * with mode 0666. run polls the stop descriptor and the listener, and serves each accepted client
 * in turn through serveOne. It also wakes early when the refusal report holds a line that is due.
 * serveOne checks the peer's credentials against the policy before it reads anything, then reads
 * one LF-ended request within kRequestWait and sends back serveRequest's answer; each failure on
 * that path gets an error answer.
 */
#include "monitor/supervisor/supervisor_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "services/supervisor_protocol.h"

namespace tolvar::supervisor {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The test is >= because the path and its NUL must both fit (memcpy copies size()+1 bytes); a
    // 108-byte sun_path takes at most 107 characters.
    if (text.size() >= sizeof address.sun_path) throw std::runtime_error(text + ": the path is too long for a socket");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// True when a supervisor already answers on the socket.
bool answered(const sockaddr_un& address) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A failed socket() counts as no answer. A leftover socket file with nothing listening fails
    // connect, so the constructor goes on to unlink it.
    return probe.get() >= 0 && ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void sendAll(int fd, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in the supervisor.
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A send blocked past SO_SNDTIMEO fails here, so the answer is cut short rather than
        // waited for.
        if (n <= 0) return;  // the client went away, or stopped reading (the send time-out)
        sent += static_cast<std::size_t>(n);
    }
}

// The request line without its LF; empty with why set when none came whole in time.
std::string readRequest(int fd, std::string& why) {
    std::string line;
    // One deadline covers the whole request, so a client that trickles a byte at a time cannot
    // stretch the wait past kRequestWait.
    const auto deadline = Clock::now() + SupervisorServer::kRequestWait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            why = "no whole request within " + std::to_string(SupervisorServer::kRequestWait.count()) + " ms";
            return {};
        }
        pollfd ready{fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        // A poll that timed out loops back, and the deadline check above then sets why.
        if (polled <= 0) continue;
        char buffer[4096];
        // MSG_DONTWAIT keeps recv from blocking even if poll's readiness was spurious; EAGAIN just
        // loops.
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            why = "the connection closed before the request ended";
            return {};
        }
        line.append(buffer, static_cast<std::size_t>(n));
        // Only the first line counts: bytes after the first LF are dropped, one request per
        // connection.
        if (auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            return line;
        }
        // The length is checked after the LF search, so the buffer can exceed kMaxRequestBytes by
        // up to 4095 bytes of the last chunk before it is refused.
        if (line.size() > services::kMaxRequestBytes) {
            why = "a request longer than " + std::to_string(services::kMaxRequestBytes) + " bytes";
            return {};
        }
    }
}

}  // namespace

SupervisorServer::SupervisorServer(services::ServiceControl& services, std::filesystem::path socketPath, PeerPolicy policy,
                                   Log log)
    : services_(services), socketPath_(std::move(socketPath)), policy_(policy), log_(std::move(log)) {
    const sockaddr_un address = addressOf(socketPath_);
    // The probe comes before unlink so that a running supervisor's socket is never removed from
    // under it.
    if (answered(address)) throw std::runtime_error(socketPath_.string() + ": another supervisor answers there");
    ::unlink(socketPath_.c_str());  // left by a supervisor that was killed
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener_.get() < 0 ||
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath_.c_str(), 0666) != 0 || ::listen(listener_.get(), 64) != 0) {
        // errno comes from whichever of socket, bind, chmod or listen failed first, since the ||
        // chain stops there.
        throw std::runtime_error(socketPath_.string() + ": " + std::strerror(errno));
    }
}

SupervisorServer::~SupervisorServer() { ::unlink(socketPath_.c_str()); }

void SupervisorServer::run(int stopFd) {
    for (;;) {
        int timeoutMs = -1;
        // poll blocks (-1) unless a held-back refusal line waits. ceil rounds the wait up, so poll
        // does not wake just before the line is due and find nothing; for example, 1500.2 ms left
        // gives 1501. A past time is clamped to 0.
        if (const auto next = refusals_.nextLine()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            timeoutMs = static_cast<int>(std::max<long long>(left, 0));
        }
        pollfd ready[2] = {{stopFd, POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        if (::poll(ready, 2, timeoutMs) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        // Stop is checked before the listener, so a pending connection is not served once stop is
        // readable.
        if (ready[0].revents) return;
        // Checked on every wake, whether it came from the timeout or from a connection.
        if (auto line = refusals_.due(Clock::now())) log_(*line);
        if (!ready[1].revents) continue;
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // A failed accept is skipped; the client descriptor closes when UniqueFd leaves scope.
        if (client.get() >= 0) serveOne(client.get());
    }
}

void SupervisorServer::serveOne(int client) {
    // A client that stops reading its answer does not hold up the others.
    timeval sendWait{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
    ucred peer{};
    socklen_t size = sizeof peer;
    // Without the peer's credentials, the connection closes with no answer.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return;
    if (!policy_.allows(peer.uid, peer.gid)) {
        // Only some refusals yield a line at once; the rest are counted for a later due line. The
        // answer goes out either way.
        if (auto line = refusals_.refused(peer.uid, peer.pid, Clock::now())) log_(*line);
        sendAll(client, services::errorAnswer(services::ServiceError::AccessDenied, policy_.refusal(peer.uid)));
        return;
    }
    std::string why;
    const std::string request = readRequest(client, why);
    // Failure is signalled by why, not by an empty request: an empty line still goes to
    // serveRequest.
    if (!why.empty()) {
        log_("dropped a request from uid " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) + "): " + why);
        sendAll(client, services::errorAnswer(services::ServiceError::InvalidParameter, why));
        return;
    }
    // Each line serveRequest logs gets the peer's uid appended.
    sendAll(client, services::serveRequest(services_, request, [&](const std::string& line) {
                log_(line + " (uid " + std::to_string(peer.uid) + ")");
            }));
}

}  // namespace tolvar::supervisor
