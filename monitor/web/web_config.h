#pragma once
// tolvar-web's web configuration: the file format Prometheus exporters share
// (`--web.config.file`), so one file and one habit serve both. Only what this
// server does is accepted; anything else in the file is an error that names
// it, never a setting silently ignored (a TLS option or a user that seemed
// to apply but does not would be worse than a refusal).
//
//   tls_server_config:
//     cert_file: server.crt   # relative to the file's own folder
//     key_file: server.key
//   basic_auth_users:
//     alice: $2y$10$...       # bcrypt
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::web {

struct WebConfig {
    std::string tlsCertFile;  // both empty: plain HTTP
    std::string tlsKeyFile;
    std::vector<std::pair<std::string, std::string>> users;  // name, bcrypt hash; in the file's order
    bool operator==(const WebConfig&) const = default;
};

struct WebConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A larger file is refused unread: the format has a handful of lines.
inline constexpr std::size_t kWebConfigMaxBytes = 64 * 1024;

// folder: where relative file names point. Throws WebConfigError saying where
// and what is wrong.
WebConfig parseWebConfig(std::string_view yaml, const std::filesystem::path& folder);
WebConfig readWebConfig(const std::filesystem::path& file);

// Whether a stored hash is one of bcrypt's ($2a$, $2b$, $2y$, cost 04 to 31).
bool isBcryptHash(std::string_view hash);

}  // namespace tolvar::web
