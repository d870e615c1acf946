/*
 * Runs a TLS client over an in-memory BIO pair, so the socket loop stays in charge of all network
 * I/O. feed takes encrypted bytes from the socket, and write queues plaintext. pump drives the
 * handshake, writes queued plaintext once the handshake is done, and reads decrypted bytes into
 * incoming_. takeOutgoing collects the encrypted bytes to send, and takeIncoming hands over the
 * decrypted ones. Only the first failure is kept in error_, and after it pump does nothing.
 */
#include "mail/core/tls_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

#include "platform/numbered_error.h"

namespace tolvar::mail {
namespace {

std::string openSslError() {
    std::string text;
    // Drains the whole OpenSSL error queue, joining entries with "; ", so that older errors do not
    // show up in a later message.
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

bool isIpAddress(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

struct TlsSession::Handles {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* network = nullptr;  // our end of the pair; the other belongs to ssl
    // The SSL is freed first because it owns the inner end of the pair. The network end and the
    // context follow.
    ~Handles() {
        if (ssl) SSL_free(ssl);
        if (network) BIO_free(network);
        if (context) SSL_CTX_free(context);
    }
};

TlsSession::TlsSession(const TlsOptions& options) : handles_(std::make_unique<Handles>()) {
    Handles& h = *handles_;
    h.context = SSL_CTX_new(TLS_client_method());
    if (!h.context) throw NumberedError(kTlsErrorNumber, "TLS", "cannot set up TLS: " + openSslError());
    SSL_CTX_set_min_proto_version(h.context, TLS1_2_VERSION);
    // Peer verification makes the handshake fail on a certificate chain that does not verify
    // against the chosen store.
    SSL_CTX_set_verify(h.context, SSL_VERIFY_PEER, nullptr);
    const bool trusted = options.caFile.empty() ? SSL_CTX_set_default_verify_paths(h.context) == 1
                                                : SSL_CTX_load_verify_locations(h.context, options.caFile.c_str(), nullptr) == 1;
    if (!trusted)
        throw NumberedError(kTlsErrorNumber, "TLS",
                            (options.caFile.empty() ? std::string("cannot read the system's certificates")
                                                    : "cannot read the CA file " + options.caFile) +
                                ": " + openSslError());
    h.ssl = SSL_new(h.context);
    BIO* inner = nullptr;
    if (!h.ssl || BIO_new_bio_pair(&inner, 0, &h.network, 0) != 1)
        throw NumberedError(kTlsErrorNumber, "TLS", "cannot set up TLS: " + openSslError());
    // OpenSSL reads and writes through the inner end, while this class exchanges bytes with the
    // socket through h.network.
    SSL_set_bio(h.ssl, inner, inner);
    X509_VERIFY_PARAM* verify = SSL_get0_param(h.ssl);
    X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An IP address is checked against the certificate's IP entries and sends no SNI. A name is
    // sent as SNI and checked without partial wildcards, so "w*.example" does not match.
    const bool named = isIpAddress(options.host) ? X509_VERIFY_PARAM_set1_ip_asc(verify, options.host.c_str()) == 1
                                                 : (SSL_set_tlsext_host_name(h.ssl, options.host.c_str()) == 1 &&
                                                    X509_VERIFY_PARAM_set1_host(verify, options.host.c_str(), 0) == 1);
    if (!named) throw NumberedError(kTlsErrorNumber, "TLS", "cannot check the server's name " + options.host);
    SSL_set_connect_state(h.ssl);
    // Starting the handshake here queues the ClientHello, ready for takeOutgoing before anything
    // is fed.
    pump();
}

TlsSession::~TlsSession() = default;

void TlsSession::fail(const std::string& what) {
    if (!error_.empty()) return;
    // A failed certificate check explains a failed handshake better than the error queue does, so
    // it comes first.
    const long verified = SSL_get_verify_result(handles_->ssl);
    std::string detail = verified != X509_V_OK ? X509_verify_cert_error_string(verified) : openSslError();
    error_ = what + (detail.empty() ? "" : ": " + detail);
}

void TlsSession::feed(std::string_view encrypted) {
    while (!encrypted.empty() && error_.empty()) {
        const int written = BIO_write(handles_->network, encrypted.data(), static_cast<int>(std::min<std::size_t>(encrypted.size(), 1 << 16)));
        if (written <= 0) break;  // the pair is full: let OpenSSL take what it holds first
        encrypted.remove_prefix(static_cast<std::size_t>(written));
        // Pumping after each chunk lets OpenSSL consume the pair's buffer before more is written.
        pump();
    }
    pump();
}

void TlsSession::write(std::string_view plain) {
    pendingPlain_.append(plain);
    pump();
}

std::string TlsSession::takeOutgoing() {
    std::string out;
    char buffer[16384];
    while (true) {
        int read;
        const std::size_t before = out.size();
        while ((read = BIO_read(handles_->network, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(read));
        // The loop stops once nothing new came out or no plaintext waits. Otherwise pump writes
        // more plaintext into the room just freed.
        if (out.size() == before || pendingPlain_.empty()) break;
        pump();  // room again in the pair for what waits to be written
    }
    return out;
}

std::string TlsSession::takeIncoming() { return std::exchange(incoming_, {}); }

void TlsSession::pump() {
    SSL* ssl = handles_->ssl;
    if (!error_.empty()) return;
    if (!established_) {
        const int result = SSL_do_handshake(ssl);
        if (result != 1) {
            const int reason = SSL_get_error(ssl, result);
            // WANT_READ or WANT_WRITE means the handshake waits for more bytes from the server;
            // the next feed retries it.
            if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) fail("TLS handshake failed");
            return;
        }
        established_ = true;
    }
    while (!pendingPlain_.empty()) {
        // Written in pieces of at most 16 KiB, and only what SSL_write accepted is erased.
        const int written = SSL_write(ssl, pendingPlain_.data(), static_cast<int>(std::min<std::size_t>(pendingPlain_.size(), 1 << 14)));
        if (written <= 0) {
            const int reason = SSL_get_error(ssl, written);
            if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) fail("TLS write failed");
            break;
        }
        pendingPlain_.erase(0, static_cast<std::size_t>(written));
    }
    char buffer[16384];
    while (true) {
        const int read = SSL_read(ssl, buffer, sizeof buffer);
        if (read > 0) {
            incoming_.append(buffer, static_cast<std::size_t>(read));
            continue;
        }
        const int reason = SSL_get_error(ssl, read);
        // ZERO_RETURN, the server's close_notify, ends reading without being treated as a failure.
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE && reason != SSL_ERROR_ZERO_RETURN)
            fail("TLS read failed");
        break;
    }
}

}  // namespace tolvar::mail
