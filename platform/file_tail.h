#pragma once
// The last lines of a log that may have grown long: only a bounded piece of
// its end is read, and opening never waits (a FIFO in a log's place reads as
// nothing), so a supervisor or a web page never hangs on someone's log.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvar {

// Enough of a log's end for its last lines, however long the log grew.
inline constexpr std::size_t kTailBytes = 64 * 1024;

enum class EmptyLines { Keep, Skip };

// Up to count lines, oldest first, from at most maxBytes at the end of a
// regular file, as bytes without their line ends (LF, or CR LF). A first line
// that the bound cut is dropped. None when the file cannot be read.
std::vector<std::string> lastLinesOf(const std::filesystem::path& file, std::size_t count,
                                     std::size_t maxBytes = kTailBytes, EmptyLines empty = EmptyLines::Keep);

}  // namespace tolvar
