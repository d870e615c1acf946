#pragma once
// Checks a user and password of HTTP basic authentication against bcrypt
// hashes, with the system's crypt (libxcrypt). Every check costs one bcrypt
// of the highest cost among the users, whoever asks: an unknown user is
// hashed against a stand-in of that cost, so a wrong password and a name
// nobody has take the same time, and no name is told apart by timing.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::web {

class BasicAuth {
public:
    // users: name and bcrypt hash each. Throws std::invalid_argument for a
    // hash that is not bcrypt's, std::runtime_error when crypt cannot make
    // the stand-in.
    explicit BasicAuth(std::vector<std::pair<std::string, std::string>> users);

    // Whether anybody may log in at all.
    bool enabled() const { return !users_.empty(); }
    // Safe from many threads at once.
    bool check(std::string_view user, std::string_view password) const;

private:
    std::vector<std::pair<std::string, std::string>> users_;
    std::string standIn_;  // a setting of the highest cost, for unknown users
};

}  // namespace tolvar::web
