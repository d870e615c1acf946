#pragma once
// Where tolvar-web listens: ADDRESS:PORT, an IPv4 address or an IPv6 one in
// brackets ([::1]:8090), a numeric address only, so that nothing is looked up.
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvar::web {

inline constexpr const char* kDefaultListen = "127.0.0.1:8090";

struct ListenAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// nullopt for anything else, a port of 0 or above 65535 included.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

}  // namespace tolvar::web
