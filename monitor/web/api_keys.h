#pragma once
// Keys for scripts and chat tools that use the API: made and revoked by an
// administrator (`tolvar-web key`), each read-only or an operator's. The
// file api-keys in the machine store holds one line per key, "NAME TAB ROLE
// TAB SHA-256 of the key in hex": the key itself is shown once, when it is
// made, and never stored. The server reads the file again at each request
// that carries a key, so a revoked key is refused at once.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::web {

// What a user or a key may do: read the states, or also act on them.
enum class Role { Viewer, Operator };

// "read" and "operator", as the file and the command name them.
std::string_view roleKey(Role role);
std::optional<Role> roleOfKey(std::string_view key);

struct ApiKey {
    std::string name;
    Role role = Role::Viewer;
    std::string hash;  // SHA-256 of the key, lower-case hex
    bool operator==(const ApiKey&) const = default;
};

// A larger file is refused unread.
inline constexpr std::size_t kApiKeysMaxBytes = 256 * 1024;

std::filesystem::path apiKeysFile(const std::filesystem::path& machineStore);

// A missing file holds no key; lines that are not keys are skipped. Throws
// std::runtime_error when the file is there but cannot be read.
std::vector<ApiKey> readApiKeys(const std::filesystem::path& file);
// The text the file holds for keys.
std::vector<ApiKey> parseApiKeys(std::string_view text);

// Whether a name can name a key: 1 to 64 letters, digits, '-', '_', '.' or '@'.
bool isKeyName(std::string_view name);

// Makes a key, stores its hash and returns it ("tvk_" and 64 hex digits).
// Throws std::invalid_argument for a bad name or one already used,
// std::runtime_error or std::system_error when the file cannot be written.
std::string makeApiKey(const std::filesystem::path& file, const std::string& name, Role role);
// Whether there was such a key.
bool revokeApiKey(const std::filesystem::path& file, const std::string& name);

// The key whose hash the presented key has; every stored hash is compared in
// full, so a wrong key takes as long as a right one.
std::optional<ApiKey> keyOf(const std::vector<ApiKey>& keys, std::string_view presented);

// The key of an Authorization header's value ("Bearer KEY"); nullopt for
// another scheme.
std::optional<std::string_view> bearerToken(std::string_view authorization);

}  // namespace tolvar::web
