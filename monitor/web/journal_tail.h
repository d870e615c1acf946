#pragma once
// The last lines of a journal file (code page 932, CR LF), in UTF-8.
#include <cstddef>
#include <string>
#include <vector>

namespace tolvar::web {

// Reads at most the last 64 KiB, so a large journal costs no more than a
// small one; a missing file has no lines. Bytes that are not CP932 become U+FFFD.
std::vector<std::string> journalTail(const std::string& path, std::size_t count);

}  // namespace tolvar::web
