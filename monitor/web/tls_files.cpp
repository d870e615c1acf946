/*
 * Reads a TLS certificate or key from disk and checks that a certificate and key can be served
 * together. readTlsFile refuses anything but a regular file, reads at most one byte past
 * kTlsFileMaxBytes, and throws std::runtime_error with a message naming the file. tlsPairProblem
 * takes the two PEM texts that readTlsFile returned and loads them into a GnuTLS credential that
 * is freed again at once. It returns an empty string when the pair loads and a sentence for the
 * administrator otherwise.
 */
#include "monitor/web/tls_files.h"

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/unique_fd.h"

namespace tolvar::web {

std::string readTlsFile(const std::string& path, const char* what) {
    // Every message starts with this, e.g. what "key" and path "/etc/k.pem" give "the TLS key
    // /etc/k.pem".
    const std::string named = std::string("the TLS ") + what + " " + path;
    // Non-blocking: opening a FIFO must not wait for a writer.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    // A failed open leaves fd negative, so errno comes from open; otherwise it comes from fstat.
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0)
        throw std::runtime_error("cannot read " + named + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) throw std::runtime_error("cannot read " + named + ": not a regular file");
    // One byte more than the limit: filling the whole buffer proves the file is too long without
    // reading the rest.
    std::string pem(kTlsFileMaxBytes + 1, '\0');
    std::size_t got = 0;
    // Stops at end of file (read returns 0) or when the buffer is full, adding up short reads.
    for (ssize_t n; got < pem.size() && (n = ::read(fd.get(), pem.data() + got, pem.size() - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read " + named + ": " + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    pem.resize(got);
    // Empty text would mean plain HTTP: never a quiet start without TLS.
    if (pem.empty()) throw std::runtime_error(named + " is empty");
    // got can reach kTlsFileMaxBytes + 1 at most, so a file of exactly 1 MiB passes and any larger
    // one fails here.
    if (pem.size() > kTlsFileMaxBytes) throw std::runtime_error(named + " is longer than 1 MiB");
    return pem;
}

std::string tlsPairProblem(const std::string& certificatePem, const std::string& keyPem) {
    // A text search done before GnuTLS, so an encrypted PEM key gets its own message rather than a
    // generic load error.
    if (keyPem.find("ENCRYPTED") != std::string::npos)
        return "the TLS key is encrypted: give it without a passphrase (openssl pkey -in KEY -out PLAIN)";
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) return "cannot check the TLS files";
    const gnutls_datum_t certificate{reinterpret_cast<unsigned char*>(const_cast<char*>(certificatePem.data())),
                                     static_cast<unsigned>(certificatePem.size())};
    const gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(keyPem.data())),
                             static_cast<unsigned>(keyPem.size())};
    // GnuTLS parses both PEM texts and checks that the key matches the certificate; only the
    // result is kept, so the credential is freed before the result is looked at.
    const int result = gnutls_certificate_set_x509_key_mem(credentials, &certificate, &key, GNUTLS_X509_FMT_PEM);
    gnutls_certificate_free_credentials(credentials);
    // Negative GnuTLS codes are errors; zero or more means the pair loaded.
    if (result >= 0) return {};
    if (result == GNUTLS_E_CERTIFICATE_KEY_MISMATCH) return "the TLS key does not belong to the certificate";
    return std::string("the TLS certificate or key is not PEM that can be used: ") + gnutls_strerror(result);
}

}  // namespace tolvar::web
