/*
 * Drives one SMTP exchange on the calling thread. PollTransport serves the mail library's engine
 * in two roles: as its transport it queues the bytes the engine sends, and as its event sink it
 * keeps the result the engine reports. sendMail builds the engine on that transport and hands it
 * the transfer. run() then polls the non-blocking socket and the optional cancel descriptor,
 * feeding connect completion, received bytes, closes, errors and drained output back to the engine
 * until it reports Done or the loop gives up. Each timeout counts from the last sign of progress:
 * the connect limit applies while connecting, the silence limit after that.
 */
#include "monitor/core/smtp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/core/smtp_engine.h"
#include "platform/numbered_error.h"

namespace tolvar::monitor {

namespace {

using Clock = std::chrono::steady_clock;

// The engine's transport and host in one: the engine sends through it, and
// the loop in run() feeds the engine what the socket says.
class PollTransport : public mail::SmtpTransport, public mail::SmtpEvents {
public:
    PollTransport(int cancelFd, const SendLimits& limits) : cancelFd_(cancelFd), limits_(limits) {}
    ~PollTransport() override { closeSocket(); }

    // Tries each resolved address in turn until a socket is created and its non-blocking connect
    // either succeeds at once or is under way. A failed address has its socket closed, so fd_ is
    // still -1 when no address is left, and the last errno names the failure. Resolution errors
    // and an exhausted list throw NumberedError instead of going through the engine. The third
    // parameter is ignored.
    void Connect(const std::string& host, const std::string& port, const std::string&) override {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
            throw NumberedError(11001, "Winsock.Connect", host + ":" + port + ": " + ::gai_strerror(error));
        }
        // Kept when no address produces an errno of its own.
        int lastError = ECONNREFUSED;
        for (addrinfo* at = found; at; at = at->ai_next) {
            fd_ = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
            if (fd_ < 0) {
                lastError = errno;
                continue;
            }
            if (::connect(fd_, at->ai_addr, at->ai_addrlen) == 0 || errno == EINPROGRESS) break;
            lastError = errno;
            closeSocket();
        }
        ::freeaddrinfo(found);
        if (fd_ < 0) throw NumberedError(10061, "Winsock.Connect", host + ":" + port + ": " + std::strerror(lastError));
        // Makes run() wait for writability and apply the connect limit; run() reads the connect's
        // outcome from SO_ERROR.
        connecting_ = true;
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // The engine may send only once the connect has finished and all earlier output is written.
    bool ReadyToSend() const override { return fd_ >= 0 && !connecting_ && output_.empty(); }
    // Only buffers the bytes; run() writes them as the socket accepts them and calls OnSent once
    // they are all out.
    void SendData(std::string_view bytes) override {
        output_.append(bytes);
        sentPending_ = true;
    }
    void Close() override { closeSocket(); }
    // Falls back to "localhost" when gethostname fails. The last byte is kept out of the call and
    // stays zero, so a truncated name is still terminated.
    std::string LocalHostName() const override {
        char name[256] = "localhost";
        ::gethostname(name, sizeof name - 1);
        return name;
    }

    // Ends the loop in run(). The outcome kept here is what run() returns, with the last reply
    // filled in when it carries no text.
    void Done(std::int32_t Code, const std::string& Msg) override {
        done_ = true;
        outcome_ = {Code, Msg};
    }
    // Only lines that start with a digit are kept, which are the server's numbered replies.
    void Trace(const std::string& Msg) override {
        // The last reply tells why a transfer failed.
        if (!Msg.empty() && Msg[0] >= '0' && Msg[0] <= '9') lastReply_ = Msg;
    }
    void MoreData(std::int16_t, std::string&) override {}
    void MimeHead(std::int16_t, std::int16_t, mail::MimePartDescription&) override {}
    void MimeBody(std::int16_t, std::int16_t, std::string&) override {}
    void StatusText(const std::string&) override {}

    SendOutcome run(mail::SmtpEngine& engine) {
        Clock::time_point quietSince = Clock::now();
        while (!done_) {
            if (fd_ < 0) {  // closed by the engine without a result
                engine.OnClosed();
                break;
            }
            const auto limit = connecting_ ? limits_.connect : limits_.silence;
            // For example, after connecting with a 30000 ms silence limit and the last data 12000
            // ms ago, left is 18000 ms, and that value also bounds the poll wait below.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quietSince + limit - Clock::now());
            if (left.count() <= 0) {
                engine.OnError(10060, connecting_ ? "Connection timed out" : "Connection timed out: the server did not answer");
                break;
            }
            // POLLOUT is asked for only while connecting or while output waits, so an idle
            // connection does not wake the loop at once.
            pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (connecting_ || !output_.empty() ? POLLOUT : 0)), 0},
                             {cancelFd_, POLLIN, 0}};
            // The cancel descriptor is watched only when one was given; with -1 only the socket is
            // polled.
            const int ready = ::poll(fds, cancelFd_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) {
                engine.OnError(10000 + errno, std::strerror(errno));
                break;
            }
            // A poll timeout or an interrupted poll goes round again, so the time left is
            // recomputed and checked at the top.
            if (ready <= 0) continue;
            // Cancellation is checked before any socket event, so a stop wins even when data is
            // ready at the same time.
            if (cancelFd_ >= 0 && (fds[1].revents & POLLIN)) {
                engine.OnError(10004, "Sending cancelled: the engine is stopping");
                break;
            }
            // Writability, an error or a hangup while connecting means the connect has ended, and
            // SO_ERROR tells whether it succeeded.
            if (connecting_ && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    engine.OnError(error == ECONNREFUSED ? 10061 : 10000 + error, std::strerror(error));
                    break;
                }
                connecting_ = false;
                // Connected: the silence limit now counts from here, not from the start of the
                // connect.
                quietSince = Clock::now();
                continue;
            }
            // Reading comes first. POLLHUP and POLLERR also go through recv, so its return gives
            // either the close (0) or the error.
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[16384];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n > 0) {
                    quietSince = Clock::now();
                    engine.OnReceived(std::string_view(buffer, static_cast<std::size_t>(n)));
                } else if (n == 0) {
                    engine.OnClosed();
                } else if (errno != EAGAIN && errno != EINTR) {
                    engine.OnError(10000 + errno, std::strerror(errno));
                }
                // Goes round without writing, so pending output waits for the next poll.
                continue;
            }
            if (fd_ >= 0 && !output_.empty() && (fds[0].revents & POLLOUT)) {
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. After a partial write the
                // rest stays in output_ for the next POLLOUT.
                const ssize_t n = ::send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    engine.OnError(10000 + errno, std::strerror(errno));
                    continue;
                }
                if (n > 0) {
                    output_.erase(0, static_cast<std::size_t>(n));
                    quietSince = Clock::now();
                }
            }
            // Every send is answered by one sent event once it is all out.
            if (fd_ >= 0 && output_.empty() && sentPending_) {
                // sentPending_ is a flag, not a count, so SendData calls made before the output
                // drains are all answered by this one event.
                sentPending_ = false;
                engine.OnSent();
            }
        }
        // Leaving the loop without a Done from the engine (a timeout, a cancel, an error or a
        // close) gives code -1.
        if (!done_) outcome_ = {-1, "no result"};
        // For example, a Done with code 550 and no text takes the last numbered reply as its
        // answer. A -1 outcome such as "no result" gets that reply appended in parentheses unless
        // its answer already is that reply.
        if (outcome_.code != 0 && outcome_.answer.empty()) outcome_.answer = lastReply_;
        if (outcome_.code == -1 && !lastReply_.empty() && outcome_.answer != lastReply_)
            outcome_.answer += " (" + lastReply_ + ")";
        return outcome_;
    }

private:
    // Also drops unsent output and any pending sent event, so a closed transport reports not ready
    // and run() sees fd_ at -1 on its next round.
    void closeSocket() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        connecting_ = false;
        output_.clear();
        sentPending_ = false;
    }

    // Not owned: nothing here closes it.
    int cancelFd_;
    SendLimits limits_;
    int fd_ = -1;
    bool connecting_ = false;
    std::string output_;
    bool sentPending_ = false;
    bool done_ = false;
    SendOutcome outcome_;
    std::string lastReply_;
};

}  // namespace

// The engine is declared after the transport, so it is destroyed first; it gets the same object
// for both the transport and the event roles.
SendOutcome sendMail(const MailServer& server, const std::string& to, const std::string& message, int cancelFd,
                     const SendLimits& limits) {
    PollTransport transport(cancelFd, limits);
    mail::SmtpEngine engine(transport, transport);
    engine.setPort(server.port);
    engine.smtp(server.host, message, server.sender, std::vector<std::string>{to});
    return transport.run(engine);
}

}  // namespace tolvar::monitor
