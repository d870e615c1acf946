#pragma once
// The certificate and key tolvar-web serves HTTPS with: read only from
// regular files (a FIFO or a device would hold the start for ever), and
// checked as a pair before the server starts, so that a key that is
// encrypted or belongs to another certificate is named as such.
#include <cstddef>
#include <string>

namespace tolvar::web {

// A longer file is no certificate chain of a web server.
inline constexpr std::size_t kTlsFileMaxBytes = 1024 * 1024;

// what: "certificate" or "key", for the message. Throws std::runtime_error
// naming the file when it is not a regular file, cannot be read, is empty
// or too long.
std::string readTlsFile(const std::string& path, const char* what);

// Why the server cannot serve with this pair; empty when it can.
std::string tlsPairProblem(const std::string& certificatePem, const std::string& keyPem);

}  // namespace tolvar::web
