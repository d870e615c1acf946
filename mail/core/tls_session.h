#pragma once
// TLS (OpenSSL) over any byte stream, for a transport of any kind: the
// transport hands the session what its socket received and writes to the
// socket what the session has to send; the session gives back the plain
// bytes. The server's certificate must verify against the system's
// certificate store, or against `caFile` when one is named, and must name
// `host`; a handshake that fails leaves error() set and nothing plain flows.
#include <memory>
#include <string>
#include <string_view>

namespace tolvar::mail {

// The error number of a TLS failure, above the socket numbers so that no failure reads as 0.
inline constexpr int kTlsErrorNumber = 10100;

struct TlsOptions {
    std::string host;    // the name the certificate must carry (a DNS name or an IP address)
    std::string caFile;  // trust only the certificates in this PEM file; empty: the system's store
};

class TlsSession {
public:
    // Starts the handshake; throws NumberedError when OpenSSL cannot set up
    // (for example an unreadable CA file).
    explicit TlsSession(const TlsOptions& options);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Bytes the socket received.
    void feed(std::string_view encrypted);
    // Plain bytes to send; held until the handshake is done.
    void write(std::string_view plain);
    // What to write to the socket now.
    std::string takeOutgoing();
    // Plain bytes received so far.
    std::string takeIncoming();

    bool established() const { return established_; }
    // Why the session failed ("certificate verify failed: ..."); empty while it is sound.
    const std::string& error() const { return error_; }

private:
    void pump();
    void fail(const std::string& what);

    struct Handles;
    std::unique_ptr<Handles> handles_;
    std::string pendingPlain_;
    std::string incoming_;
    bool established_ = false;
    std::string error_;
};

}  // namespace tolvar::mail
