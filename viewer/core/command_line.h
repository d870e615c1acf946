#pragma once
// The viewer's command line: one or more log file paths, at most kMaxPaths.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::kelvo {

inline constexpr std::size_t kMaxPaths = 10;

// A whole command line: either every path in double quotes, joined by quote,
// space, quote, or unquoted paths separated by spaces or TABs. Empty paths
// are dropped.
std::vector<std::string> splitCommandLine(std::string_view line);

// Arguments as a Linux program receives them, already split by the shell: an
// argument that starts with a double quote (as the console passes a path) is
// split as a quoted command line; any other argument is one path, spaces and
// all.
std::vector<std::string> pathsFromArguments(const std::vector<std::string>& arguments);

}  // namespace tolvar::kelvo
