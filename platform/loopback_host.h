#pragma once
// Whether a host name names this machine: a password sent to it without TLS
// crosses no network.
#include <string_view>

namespace tolvar {

inline bool isLoopbackHost(std::string_view host) {
    return host == "localhost" || host.starts_with("127.") || host == "::1" || host == "[::1]";
}

}  // namespace tolvar
