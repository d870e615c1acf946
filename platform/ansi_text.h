#pragma once
// Text files in the ANSI code page (932) with CR LF line ends, as the system
// reads and writes them. Callers see UTF-8.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace tolvar {

bool fileExists(const std::string& path);  // a regular file, not a folder

// Files and texts from this size on are converted on a second thread while the
// caller goes on (readAnsiFileInPieces, AnsiFileWriter); below it the thread
// costs more than it saves. At most kPiecesAhead pieces wait between the two.
inline constexpr std::size_t kConvertAlongFrom = std::size_t{1} << 20;
inline constexpr std::size_t kPiecesAhead = 8;

// The whole file as UTF-8, line ends untouched.
std::string readAnsiFile(const std::string& path, OnInvalid onInvalid = OnInvalid::Throw);

// The file's text as UTF-8 in pieces that end at line ends, in order: each
// piece goes through prepare, and what prepare returns runs on the caller's
// thread. A large file is read, converted and prepared on a second thread
// while the caller runs what was prepared of the pieces before. Returns the
// file's size in bytes.
using PreparedPiece = std::function<void()>;
std::size_t readAnsiFileInPieces(const std::string& path, const std::function<PreparedPiece(std::string utf8)>& prepare,
                                 OnInvalid onInvalid = OnInvalid::Throw);

// The file's lines without their line ends (LF, with one CR before it).
std::vector<std::string> readAnsiLines(const std::string& path, OnInvalid onInvalid = OnInvalid::Throw);

// Writes each line followed by CR LF, replacing the file atomically.
void writeAnsiLines(const std::string& path, const std::vector<std::string>& lines);
// Writes text that already holds its line ends, replacing the file atomically.
void writeAnsiText(const std::string& path, std::string_view text);
// Appends one line and CR LF, creating the file when missing.
void appendAnsiLine(const std::string& path, std::string_view line);
// Appends a line already in code page 932 and CR LF to a file opened for
// appending, in one write, so that lines of several writers never interleave;
// raises the file error of path.
void appendCp932Line(int fd, std::string_view cp932Line, const std::string& path, const char* source);

}  // namespace tolvar
