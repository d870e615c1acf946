#pragma once
// A mail engine's connection without an event loop of its own: a TCP socket
// driven by poll(2) on the calling thread, with TLS from the first byte or
// switched on later (STARTTLS, STLS). Every send is answered by one OnSent
// once all of it is on the wire, an empty send included.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/core/tls_session.h"
#include "mail/core/transport_events.h"

namespace tolvar::mail {

struct ConnectionLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds silence{30000};  // a transfer whose server says nothing this long ends
};

// The error numbers hosts know from Winsock.
inline constexpr int kTimedOutError = 10060;
inline constexpr int kRefusedError = 10061;
inline constexpr int kHostNotFoundError = 11001;
inline constexpr int kCancelledError = 10004;

class MailConnection {
public:
    // A read on cancelFd (an eventfd or pipe; -1 for none) ends the transfer at once.
    MailConnection(int cancelFd, ConnectionLimits limits);
    ~MailConnection();
    MailConnection(const MailConnection&) = delete;
    MailConnection& operator=(const MailConnection&) = delete;

    void setEvents(TransportEvents* events) { events_ = events; }

    // Resolves host and starts connecting to its first address; the others
    // are tried in turn when it fails. Throws NumberedError when no address
    // is found or the port is no port number.
    void connect(const std::string& host, const std::string& port);
    bool readyToSend() const;
    void send(std::string_view bytes);
    void close();
    // Continues in TLS: at once when connected, else once the connection is up.
    bool startTls(TlsOptions options);

    // Feeds the engine until `finished` says so or the connection has ended.
    void run(const std::function<bool()>& finished);
    // Nothing waits to go out.
    bool drained() const { return output_.empty() && !sentPending_; }

private:
    bool tryNextAddress();
    void connected();
    void startSession();
    void flushTls();
    void receive();
    void hungUp();
    void transmit();
    void report(int number, const std::string& text);
    void closeSocket();

    int cancelFd_;
    ConnectionLimits limits_;
    TransportEvents* events_ = nullptr;
    std::vector<std::vector<unsigned char>> addresses_;  // sockaddr bytes still to try
    std::vector<int> families_;
    std::string where_;
    int lastConnectError_ = 0;
    int fd_ = -1;
    bool connecting_ = false;
    bool closed_ = false;  // by us: nothing more reaches the engine
    bool ended_ = false;   // by the peer or a failure
    std::string output_;
    bool sentPending_ = false;  // OnSent is due once the output is drained
    bool tlsWanted_ = false;
    TlsOptions tlsOptions_;
    std::unique_ptr<TlsSession> tls_;
};

std::string localHostName();

}  // namespace tolvar::mail
