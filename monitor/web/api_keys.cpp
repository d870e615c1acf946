/*
 * Keeps the API keys in a text file with one tab-separated line per key: its name, its role and
 * the SHA-256 hex digest of the key, never the key itself. makeApiKey and revokeApiKey read the
 * whole file, change the list and write it back through store, which replaces the file atomically
 * and sets its mode. keyOf hashes a presented key and compares the digest with every stored one. A
 * key is tvk_ followed by 64 hex digits made from 32 random bytes from GnuTLS.
 */
#include "monitor/web/api_keys.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/ascii_case.h"
#include "platform/atomic_file.h"

namespace tolvar::web {

namespace {

constexpr std::string_view kKeyPrefix = "tvk_";
constexpr std::size_t kKeyBytes = 32;

std::string hexOf(const unsigned char* bytes, std::size_t size) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high nibble comes first, so the byte 0xa5 becomes "a5".
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

std::string sha256Hex(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    // A failing hash throws instead of returning a digest.
    if (gnutls_hash_fast(GNUTLS_DIG_SHA256, text.data(), text.size(), digest.data()) != 0)
        throw std::runtime_error("cannot hash a key");
    return hexOf(digest.data(), digest.size());
}

bool isHash(std::string_view text) {
    // Accepts only exactly 64 lowercase hex digits, the form hexOf writes, so an uppercase digest
    // is refused.
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string textOf(const std::vector<ApiKey>& keys) {
    std::string text;
    // Names, roles and hashes are checked on the way in, so none of them contains a tab or a line
    // end.
    for (const ApiKey& key : keys) text += key.name + '\t' + std::string(roleKey(key.role)) + '\t' + key.hash + '\n';
    return text;
}

// Readable by the engines' account (tolvar-web) and, in a shared store,
// the administrators: the hashes say nothing of the keys, but their names do.
void store(const std::filesystem::path& file, const std::vector<ApiKey>& keys) {
    struct stat folder {};
    // A parent folder with set-group-id marks a shared store, and a failing stat counts as not
    // shared.
    const bool shared = ::stat(file.parent_path().c_str(), &folder) == 0 && (folder.st_mode & S_ISGID) != 0;
    const mode_t mode = shared ? 0640 : 0600;
    ::chmod(file.c_str(), mode);
    replaceFileAtomically(file.string(), textOf(keys));
    if (::chmod(file.c_str(), mode) != 0) throw std::system_error(errno, std::generic_category(), file.string());
}

}  // namespace

// Every role but Operator is written as read.
std::string_view roleKey(Role role) { return role == Role::Operator ? "operator" : "read"; }

std::optional<Role> roleOfKey(std::string_view key) {
    if (key == "operator") return Role::Operator;
    // read in the file is the Viewer role.
    if (key == "read") return Role::Viewer;
    return std::nullopt;
}

std::filesystem::path apiKeysFile(const std::filesystem::path& machineStore) { return machineStore / "api-keys"; }

bool isKeyName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == '@'))
            return false;
    return true;
}

std::vector<ApiKey> parseApiKeys(std::string_view text) {
    std::vector<ApiKey> keys;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line end is still read.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const auto first = line.find('\t');
        const auto second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        // A line with fewer than two tabs is skipped. With more, the extra tabs become part of the
        // hash, which then fails isHash.
        if (second == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, first), role = line.substr(first + 1, second - first - 1),
                               hash = line.substr(second + 1);
        const auto parsedRole = roleOfKey(role);
        // Any malformed line is dropped silently instead of failing the whole read.
        if (!isKeyName(name) || !parsedRole || !isHash(hash)) continue;
        keys.push_back({std::string(name), *parsedRole, std::string(hash)});
    }
    return keys;
}

std::vector<ApiKey> readApiKeys(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // A missing file means there are no keys; any other failure to open throws.
        if (errno == ENOENT) return {};
        throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
    }
    // Reading one byte past the limit tells a file of exactly kApiKeysMaxBytes from a larger one.
    std::string text(kApiKeysMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kApiKeysMaxBytes) throw std::runtime_error(file.string() + " is too large to hold keys");
    return parseApiKeys(text);
}

std::string makeApiKey(const std::filesystem::path& file, const std::string& name, Role role) {
    if (!isKeyName(name))
        throw std::invalid_argument("a key's name is 1 to 64 letters, digits, '-', '_', '.' or '@', not \"" + name + "\"");
    std::vector<ApiKey> keys = readApiKeys(file);
    for (const ApiKey& key : keys)
        if (key.name == name) throw std::invalid_argument("there is already a key named " + name + " (revoke it first)");
    std::array<unsigned char, kKeyBytes> secret{};
    if (gnutls_rnd(GNUTLS_RND_KEY, secret.data(), secret.size()) != 0)
        throw std::runtime_error("cannot make a random key");
    const std::string key = std::string(kKeyPrefix) + hexOf(secret.data(), secret.size());
    // Only the digest is stored, so the returned key is not kept anywhere in full.
    keys.push_back({name, role, sha256Hex(key)});
    store(file, keys);
    return key;
}

bool revokeApiKey(const std::filesystem::path& file, const std::string& name) {
    std::vector<ApiKey> keys = readApiKeys(file);
    // Removes every entry with that name, and nothing is written when none matched.
    const auto removed = std::erase_if(keys, [&](const ApiKey& key) { return key.name == name; });
    if (removed == 0) return false;
    store(file, keys);
    return true;
}

std::optional<ApiKey> keyOf(const std::vector<ApiKey>& keys, std::string_view presented) {
    const std::string hash = sha256Hex(presented);
    std::optional<ApiKey> found;
    for (const ApiKey& key : keys) {
        unsigned char differ = 0;
        // Every byte of every entry is compared with no early exit, so the time taken does not
        // depend on where a digest differs. This relies on each stored hash having the 64
        // characters isHash checks.
        for (std::size_t i = 0; i < hash.size(); ++i) differ |= static_cast<unsigned char>(hash[i] ^ key.hash[i]);
        // If several entries match, the last one wins.
        if (differ == 0) found = key;
    }
    return found;
}

std::optional<std::string_view> bearerToken(std::string_view authorization) {
    constexpr std::string_view kScheme = "bearer ";
    // The scheme matches in any case, such as Bearer or BEARER, and must be followed by a space.
    if (authorization.size() < kScheme.size() || !equalsIgnoringAsciiCase(authorization.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    authorization.remove_prefix(kScheme.size());
    while (!authorization.empty() && authorization.front() == ' ') authorization.remove_prefix(1);
    while (!authorization.empty() && authorization.back() == ' ') authorization.remove_suffix(1);
    // Spaces are trimmed from both ends, and an empty rest gives an empty token, not nullopt.
    return authorization;
}

}  // namespace tolvar::web
