/*
 * A non-blocking TCP connection that an engine drives by calling run. run polls the socket and an
 * optional cancel descriptor, and answers through events_ with OnSent, OnReceived, OnError and
 * OnClosed. connect resolves the host and starts on the first address; run finishes the connect,
 * falling back to later addresses, then moves queued output_ out and received bytes in. With TLS,
 * plain text goes through the TlsSession and only the session's output is queued. closed_ silences
 * events after the engine's own close, and ended_ lets at most one OnError or OnClosed through per
 * connection.
 */
#include "mail/core/mail_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/host_name.h"
#include "platform/numbered_error.h"

namespace tolvar::mail {
namespace {

using Clock = std::chrono::steady_clock;

// Refusal has its own number; any other errno is offset by 10000, as everywhere else in this file.
int socketErrorNumber(int error) { return error == ECONNREFUSED ? kRefusedError : 10000 + error; }
bool peerHungUp(int error) { return error == ECONNRESET || error == EPIPE; }

}  // namespace

std::string localHostName() {
    const std::string name = hostName();
    return name.empty() ? "localhost" : name;
}

MailConnection::MailConnection(int cancelFd, ConnectionLimits limits) : cancelFd_(cancelFd), limits_(limits) {}

MailConnection::~MailConnection() { closeSocket(); }

void MailConnection::connect(const std::string& host, const std::string& port) {
    unsigned number = 0;
    // The whole port must be digits making 1 to 65535, so "25x" or "0" fails before any state is
    // reset.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535)
        throw NumberedError(380, "Winsock.Connect", "Invalid port: " + port);
    closeSocket();
    closed_ = ended_ = false;
    tlsWanted_ = false;
    tls_.reset();
    addresses_.clear();
    families_.clear();
    where_ = host + ":" + port;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int failure = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failure != 0)
        throw NumberedError(kHostNotFoundError, "Winsock.Connect", where_ + ": " + ::gai_strerror(failure));
    // The address bytes are copied because the list is freed next; tryNextAddress consumes these
    // copies from the front.
    for (addrinfo* at = found; at; at = at->ai_next) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(at->ai_addr);
        addresses_.emplace_back(bytes, bytes + at->ai_addrlen);
        families_.push_back(at->ai_family);
    }
    ::freeaddrinfo(found);
    // This value is reported when no attempt replaces it.
    lastConnectError_ = ECONNREFUSED;
    if (!tryNextAddress())
        throw NumberedError(socketErrorNumber(lastConnectError_), "Winsock.Connect",
                            where_ + ": " + std::strerror(lastConnectError_));
}

// Starts a non-blocking connect to the next address; false when none is left.
bool MailConnection::tryNextAddress() {
    while (!addresses_.empty()) {
        const std::vector<unsigned char> address = std::move(addresses_.front());
        const int family = families_.front();
        addresses_.erase(addresses_.begin());
        families_.erase(families_.begin());
        fd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            lastConnectError_ = errno;
            continue;
        }
        // EINPROGRESS is the usual answer of a non-blocking connect; run learns the outcome from
        // SO_ERROR once the socket turns writable.
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size())) == 0 ||
            errno == EINPROGRESS) {
            connecting_ = true;
            return true;
        }
        lastConnectError_ = errno;
        closeSocket();
    }
    return false;
}

void MailConnection::connected() {
    connecting_ = false;
    // Commands and the final dot are small writes; waiting for the peer's
    // delayed acknowledgement of the data before them costs 40 ms a message.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A TLS start that was asked for while the connect was under way begins here.
    if (tlsWanted_) startSession();
}

bool MailConnection::readyToSend() const {
    return fd_ >= 0 && !connecting_ && output_.empty() && (!tls_ || tls_->established());
}

void MailConnection::send(std::string_view bytes) {
    // This is set even for an empty send, so that run still answers it with OnSent.
    sentPending_ = true;
    if (bytes.empty()) return;
    if (!tls_) {
        output_.append(bytes);
        return;
    }
    tls_->write(bytes);
    flushTls();
}

bool MailConnection::startTls(TlsOptions options) {
    // Returns false when a session already exists. Before the connect completes, the request is
    // only noted and true is returned.
    if (tls_) return false;
    tlsOptions_ = std::move(options);
    if (fd_ >= 0 && !connecting_) {
        startSession();
        return tls_ != nullptr;
    }
    tlsWanted_ = true;
    return true;
}

void MailConnection::startSession() {
    tlsWanted_ = false;
    try {
        tls_ = std::make_unique<TlsSession>(tlsOptions_);
    } catch (const NumberedError& error) {
        // A session that cannot be built is reported, and tls_ stays null.
        return report(static_cast<int>(error.number()), error.description());
    }
    flushTls();
}

// Queues what the session has to send, and reports a session that failed.
void MailConnection::flushTls() {
    output_ += tls_->takeOutgoing();
    if (!tls_->error().empty()) report(kTlsErrorNumber, tls_->error());
}

void MailConnection::close() {
    closed_ = true;
    // Cutting the connection keeps an abandoned message from going out.
    if (fd_ >= 0 && !output_.empty()) {
        // Linger on with a zero timeout makes close reset the connection and drop whatever is
        // still queued.
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    closeSocket();
}

void MailConnection::closeSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connecting_ = false;
    output_.clear();
    sentPending_ = false;
}

void MailConnection::report(int number, const std::string& text) {
    // At most one failure reaches the engine, and none reaches it after the engine's own close.
    if (!events_ || closed_ || ended_) return;
    ended_ = true;
    events_->OnError(number, text);
}

// The peer's hang-up is a close, which the engine judges by its state.
void MailConnection::hungUp() {
    closeSocket();
    if (events_ && !closed_ && !ended_) {
        ended_ = true;
        events_->OnClosed();
    }
}

void MailConnection::receive() {
    char buffer[16384];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // A reset or a broken pipe is taken as the peer hanging up, not as an error; EAGAIN and EINTR
    // are ignored.
    if (n < 0 && peerHungUp(errno)) return hungUp();
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) report(10000 + errno, std::strerror(errno));
        return;
    }
    if (n == 0) return hungUp();
    if (!events_ || closed_) return;
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (!tls_) return events_->OnReceived(bytes);
    tls_->feed(bytes);
    // The session's own answers, such as handshake records, are queued first. A failure that
    // flushTls reported leaves nothing to pass on.
    flushTls();
    if (ended_) return;
    const std::string plain = tls_->takeIncoming();
    if (!plain.empty()) events_->OnReceived(plain);
}

void MailConnection::transmit() {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; after a partial write, only the bytes
    // sent are erased.
    const ssize_t n = ::send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
    if (n < 0 && peerHungUp(errno)) return hungUp();
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) report(10000 + errno, std::strerror(errno));
        return;
    }
    output_.erase(0, static_cast<std::size_t>(n));
    // A handshake's bytes too: what waited for the way to be clear may go now.
    sentPending_ = true;
}

void MailConnection::run(const std::function<bool()>& finished) {
    Clock::time_point quietSince = Clock::now();
    while (!finished()) {
        if (fd_ < 0 || ended_) {
            // Closed by the engine without its result, or a failure it did not end on.
            if (events_ && !closed_ && !ended_) {
                ended_ = true;
                events_->OnClosed();
            }
            return;
        }
        // Every send is answered once all of it is out (plain text held for
        // a handshake under way is not out yet), as is a handshake's end.
        if (sentPending_ && output_.empty() && (!tls_ || tls_->established())) {
            sentPending_ = false;
            if (events_ && !closed_) events_->OnSent();
            continue;
        }
        const auto limit = connecting_ ? limits_.connect : limits_.silence;
        // Time left until the limit, counted from the last activity. With a 30 s silence limit and
        // 10 s since the last event, poll waits at most 20000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quietSince + limit - Clock::now());
        if (left.count() <= 0) {
            if (connecting_) report(kTimedOutError, where_ + ": Connection timed out");
            else if (events_ && events_->running()) report(kTimedOutError, "Connection timed out: the server did not answer");
            return;
        }
        pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (connecting_ || !output_.empty() ? POLLOUT : 0)), 0},
                         {cancelFd_, POLLIN, 0}};
        // The cancel descriptor is polled only when there is one.
        const int ready = ::poll(fds, cancelFd_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            report(10000 + errno, std::strerror(errno));
            return;
        }
        // A timeout or EINTR loops back; the next pass then either finds the limit reached or
        // waits out the rest.
        if (ready <= 0) continue;
        // Cancellation is checked before any socket event in the same pass.
        if (cancelFd_ >= 0 && (fds[1].revents & POLLIN)) {
            report(kCancelledError, "Cancelled: the transfer was stopped");
            return;
        }
        if (connecting_) {
            if (!(fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
            quietSince = Clock::now();
            if (error == 0) {
                connected();
                continue;
            }
            lastConnectError_ = error;
            closeSocket();
            // A failed connect moves on to the next address, which gets a fresh connect limit.
            if (tryNextAddress()) continue;
            report(socketErrorNumber(error), where_ + ": " + std::strerror(error));
            return;
        }
        // Reading takes precedence over writing; a hang-up or an error is found through recv.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            quietSince = Clock::now();
            receive();
            continue;
        }
        if ((fds[0].revents & POLLOUT) && !output_.empty()) {
            quietSince = Clock::now();
            transmit();
        }
    }
}

}  // namespace tolvar::mail
