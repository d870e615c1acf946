#pragma once
// What an action of the status page must show besides the user's password,
// which a browser sends by itself to this server also from a page of
// another site: an Origin header of this server itself, and the token the
// page was served with, bound to the user (a keyed digest of the name under
// a key of this run: a token is no use to another user, and none outlives
// the server). A script's key is never sent by a browser unasked, and needs
// neither.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::web {

// The header the page's script sends the token in.
inline constexpr const char* kActionTokenHeader = "X-Tolvar-Token";

// Whether an Origin header names the server a Host header names
// ("https://web-01:8090" and "web-01:8090"); any scheme, as a proxy in front
// may end TLS.
bool sameOrigin(std::string_view origin, std::string_view host);

class ActionGuard {
public:
    ActionGuard();  // throws std::runtime_error without a random key

    std::string tokenOf(const std::string& user) const;
    // What is wrong with an action of user's with these headers; nullopt: nothing.
    std::optional<std::string> refusal(const std::string& user, std::optional<std::string_view> origin,
                                       std::optional<std::string_view> host, std::optional<std::string_view> token) const;

private:
    std::array<unsigned char, 32> key_{};
};

}  // namespace tolvar::web
