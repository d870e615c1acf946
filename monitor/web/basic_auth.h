#pragma once
// Checks a user and password of HTTP basic authentication against bcrypt
// hashes, with the system's crypt (libxcrypt).
//
// A scrape every few seconds must not pay a bcrypt each time: the result of
// a check is remembered, under a keyed digest of the name, the password and
// the user's stored hash (and of the whole list), never the password itself,
// so that another password or another list is a new check. Wrong passwords
// are remembered too, and bcrypt runs one check at a time: a flood of them
// takes one core at most.
//
// A stranger must not learn which names exist from the time an answer takes:
// a name nobody has is hashed against a stand-in of the cost of one of the
// users, the same user for the same name, picked by a secret key. A name's
// time is then a user's time whether it exists or not.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::web {

struct BasicCredentials {
    std::string user, password;  // as sent, NULs included
};

// The user and password of an Authorization header's value ("Basic
// base64(user:password)"); nullopt for another scheme or bad base64.
std::optional<BasicCredentials> basicCredentials(std::string_view authorization);

class BasicAuth {
public:
    // users: name and bcrypt hash each. Throws std::invalid_argument for a
    // hash that is not bcrypt's, std::runtime_error when crypt cannot make
    // the stand-ins.
    explicit BasicAuth(std::vector<std::pair<std::string, std::string>> users);

    // Whether anybody may log in at all.
    bool enabled() const { return !users_.empty(); }
    // Safe from many threads at once.
    bool check(std::string_view user, std::string_view password) const;
    // How many checks ran bcrypt, since the start.
    std::uint64_t hashed() const;

    // How many results are kept; beyond, the oldest go.
    static constexpr std::size_t kRememberedPasses = 256;
    static constexpr std::size_t kRememberedFailures = 4096;

private:
    using Digest = std::array<unsigned char, 32>;
    Digest digestOf(std::string_view user, std::string_view password, const std::string& hash) const;
    std::optional<bool> remembered(const Digest& digest) const;
    void remember(const Digest& digest, bool passed) const;

    std::vector<std::pair<std::string, std::string>> users_;
    std::map<int, std::string> standIns_;  // by cost: a setting of it, for unknown names
    std::array<unsigned char, 32> key_{};   // random, this run's
    std::string listDigest_;                // of every name and hash

    // One bcrypt at a time.
    mutable std::mutex hashing_;
    mutable std::mutex memoryMutex_;
    mutable std::uint64_t hashed_ = 0;
    struct Memory {
        std::set<Digest> kept;
        std::deque<Digest> order;  // oldest first
    };
    mutable Memory passes_, failures_;
};

}  // namespace tolvar::web
