/*
 * Checks that a web action comes from this server's own page. The request must carry an Origin
 * that names the request's Host, and a token derived from the user name. The token is an
 * HMAC-SHA256 of the user name under a key drawn at random when the guard is made. It therefore
 * stays the same for a user while the guard lives, and a new guard makes every earlier token
 * stale.
 */
#include "monitor/web/action_guard.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <stdexcept>

#include "platform/ascii_case.h"

namespace tolvar::web {

bool sameOrigin(std::string_view origin, std::string_view host) {
    const auto scheme = origin.find("://");
    if (scheme == std::string_view::npos || host.empty()) return false;
    const std::string_view name = origin.substr(0, scheme);
    if (name != "http" && name != "https") return false;
    origin.remove_prefix(scheme + 3);
    if (origin.ends_with('/')) origin.remove_suffix(1);
    // Host names are told apart without their case; an Origin has no path.
    return origin.find('/') == std::string_view::npos && equalsIgnoringAsciiCase(origin, host);
}

ActionGuard::ActionGuard() {
    if (gnutls_rnd(GNUTLS_RND_KEY, key_.data(), key_.size()) != 0) throw std::runtime_error("cannot make a random key");
}

std::string ActionGuard::tokenOf(const std::string& user) const {
    std::array<unsigned char, 32> digest{};
    gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), user.data(), user.size(), digest.data());
    constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    // Each byte becomes two lowercase hex digits, so the token is always 64 characters.
    for (const unsigned char byte : digest) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return token;
}

std::optional<std::string> ActionGuard::refusal(const std::string& user, std::optional<std::string_view> origin,
                                                std::optional<std::string_view> host,
                                                std::optional<std::string_view> token) const {
    if (!origin || !host || !sameOrigin(*origin, *host)) return "an action must come from this server's own page";
    const std::string expected = tokenOf(user);
    // A missing token or one of another length starts with a difference set. The loop then
    // compares every byte without stopping at the first mismatch.
    unsigned char differ = token && token->size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; token && i < expected.size() && i < token->size(); ++i)
        differ |= static_cast<unsigned char>((*token)[i] ^ expected[i]);
    if (differ != 0) return "the page's token is missing or stale: load the page again";
    return std::nullopt;
}

}  // namespace tolvar::web
