#pragma once
// A password kept in a file of its own rather than on a command line or in
// the registry: the file's first line, without its line end.
#include <cstddef>
#include <optional>
#include <string>

namespace tolvar::mail {

// No more than this is read, so that a file without end (/dev/zero) ends too.
inline constexpr std::size_t kMaxPasswordBytes = 4096;

// Any: what a person names on a command line, a pipe (--pass-file <(…)) or a
// device included. OwnerOnly: what a service reads unattended, a regular file
// that its group and others may neither read nor write; anything else (a FIFO
// that nobody writes, a device) could hold the service up for good.
enum class PasswordFileAccess { Any, OwnerOnly };

// The password, or nothing with `problem` telling why (never the password).
std::optional<std::string> readPasswordFile(const std::string& path, std::string& problem,
                                            PasswordFileAccess access = PasswordFileAccess::Any);

}  // namespace tolvar::mail
