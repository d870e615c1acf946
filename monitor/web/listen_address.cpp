/*
 * Parses ADDRESS:PORT into a socket address and its length, ready for bind. inet_pton accepts only
 * numeric addresses, so no name is resolved.
 */
#include "monitor/web/listen_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>

namespace tolvar::web {

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    // The last colon separates the port, so colons inside a bracketed IPv6 address stay in the
    // host: "[::1]:8090" gives the host "[::1]" and the port "8090".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string host(text.substr(0, colon));
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars must consume the whole port text, so "80x" is refused, as are an empty port, 0
    // and 65536.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535)
        return std::nullopt;

    ListenAddress listen;
    // Brackets mark IPv6, and only the text between them is parsed. An unbracketed "::1:8090"
    // falls through to the IPv4 parse and fails.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(listen.address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6.sin6_addr) != 1) return std::nullopt;
        // The length matches the family written, so the caller can pass it to bind as it is.
        listen.length = sizeof v6;
        return listen;
    }
    auto& v4 = reinterpret_cast<sockaddr_in&>(listen.address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) != 1) return std::nullopt;
    listen.length = sizeof v4;
    return listen;
}

}  // namespace tolvar::web
