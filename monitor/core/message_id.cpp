/*
 * Builds a Message-ID from the current time in microseconds, a 64-bit random number from a
 * per-thread generator, and the sender's domain cut down to letters, digits, dots and hyphens.
 */
#include "monitor/core/message_id.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>

namespace tolvar::monitor {

std::string messageId(const std::string& sender) {
    std::string domain;
    const auto at = sender.rfind('@');
    if (at != std::string::npos)
        for (char c : sender.substr(at + 1))
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') domain += c;
    // An address with no "@", or whose domain keeps no allowed character (e.g. "a@!!"), falls back
    // to localhost.
    if (domain.empty()) domain = "localhost";
    // Seeded once per thread, so concurrent callers never share a generator.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    char local[64];
    std::snprintf(local, sizeof local, "%lld.%016llx", static_cast<long long>(micros),
                  static_cast<unsigned long long>(random()));
    return "<" + std::string(local) + "@" + domain + ">";
}

}  // namespace tolvar::monitor
