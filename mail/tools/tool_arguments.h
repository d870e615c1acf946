#pragma once
// What mailsend and mailfetch read from their command lines alike.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tolvar::mail {

// --port: a number from 1 to 65535, or nothing.
std::optional<std::uint16_t> portNumber(const QString& text);
inline constexpr const char* kBadPort = "--port must be a number from 1 to 65535";

// --pass-file: the first line, without its line end. No more than
// kMaxPasswordBytes are read, so that a file without end (/dev/zero) ends
// too; `problem` tells why there is no password.
inline constexpr std::size_t kMaxPasswordBytes = 4096;
std::optional<std::string> readPasswordFile(const QString& path, std::string& problem);

}  // namespace tolvar::mail
