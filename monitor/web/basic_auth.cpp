#include "monitor/web/basic_auth.h"

#include <crypt.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "monitor/web/web_config.h"

namespace tolvar::web {

namespace {

// Reads every byte of the longer text whatever differs, so the time tells
// nothing of where two texts part.
bool sameText(std::string_view a, std::string_view b) {
    const std::size_t length = std::max(a.size(), b.size());
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        differ |= static_cast<unsigned char>(x ^ y);
    }
    return differ == 0;
}

int costOf(const std::string& hash) { return (hash[4] - '0') * 10 + (hash[5] - '0'); }

}  // namespace

BasicAuth::BasicAuth(std::vector<std::pair<std::string, std::string>> users) : users_(std::move(users)) {
    int cost = 4;
    for (const auto& [name, hash] : users_) {
        if (!isBcryptHash(hash)) throw std::invalid_argument("the password of " + name + " is not a bcrypt hash");
        cost = std::max(cost, costOf(hash));
    }
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, setting, sizeof setting))
        throw std::runtime_error("crypt cannot make a bcrypt salt");
    standIn_ = setting;
}

bool BasicAuth::check(std::string_view user, std::string_view password) const {
    const std::string* hash = &standIn_;
    bool known = false;
    for (const auto& [name, stored] : users_) {
        const bool match = sameText(name, user);
        if (match) hash = &stored;
        known = known || match;
    }
    // crypt reads a C string: a NUL would cut the password short.
    const bool passwordWhole = password.find('\0') == std::string_view::npos;
    const std::string phrase(password.substr(0, password.find('\0')));
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_rn(phrase.c_str(), hash->c_str(), data.get(), sizeof *data);
    const bool same = result && sameText(result, *hash);
    return known && passwordWhole && same;
}

}  // namespace tolvar::web
