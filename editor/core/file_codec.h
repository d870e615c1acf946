#pragma once
// Text files in Shift-JIS, JIS or EUC as lines of Shift-JIS bytes with their
// line ends. The document never sees a file's own code: reading hands it
// Shift-JIS lines, writing takes Shift-JIS lines and the save options.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "editor/core/editor_settings.h"
#include "editor/core/kanji_convert.h"
#include "editor/core/line_record.h"

namespace tolvar::quillo {

// Results of the file operations, in the automation controller's error space.
namespace file_error {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kReadOnly = 0x800A0005;
inline constexpr std::uint32_t kOutOfMemory = 0x800A0007;
inline constexpr std::uint32_t kFileNotFound = 0x800A0035;
inline constexpr std::uint32_t kReadError = 0x800A0039;  // the file failed while being read
inline constexpr std::uint32_t kWriteIncomplete = 0x800A003D;
inline constexpr std::uint32_t kCannotCreate = 0x800A004B;
// A character of the text has no code in the code written (Shift-JIS rows
// F0-FC in JIS or EUC); nothing was written.
inline constexpr std::uint32_t kUnmappableChar = 0x800A000D;
}  // namespace file_error

// Takes the lines of a file as they are read.
class LineSink {
public:
    virtual ~LineSink() = default;
    // A line without its line end, in Shift-JIS; a zero byte arrives as a space.
    // The last line of a file comes with LineEnd::CrLf, which is never written.
    // The text is valid during the call only.
    virtual void line(std::string_view text, LineEnd end) = 0;
    // Detection found an earlier guess wrong: forget every line so far, the
    // file is read again from its start.
    virtual void restart() = 0;
};

struct ReadResult {
    std::uint32_t error = file_error::kOk;
    int code = kShiftJis;  // the code the text was read in: 0, 1 or 2
};

// Reads path in chunks and hands its lines to sink. kanjiRead is 0 Shift-JIS,
// 1 JIS, 2 EUC, 3 detect (anything else reads as Shift-JIS). A file always
// gives at least one line. Errors: kFileNotFound (also for anything that is not
// a readable regular file; the sink then has seen nothing), kOutOfMemory,
// kReadError.
ReadResult readTextFile(const std::string& path, int kanjiRead, LineSink& sink);

// The same for bytes in memory; returns the code the text was read in.
int decodeText(std::string_view bytes, int kanjiRead, LineSink& sink);

struct SaveOptions {
    int code = kShiftJis;  // already resolved by outputCode
    bool tabToSpace = false;
    int tabSpace = 8;
    bool sevenBitKanji = true;
    char kanjiInChar = 'B';
    char kanjiOutChar = 'B';
    Unmappable unmappable = Unmappable::Count;  // counted characters fail the save
};

// KanjiWrite 3 writes in the code the text was read in; above 2 is Shift-JIS.
int outputCode(int kanjiWrite, int readCode);

// Appends one Shift-JIS line converted to options.code, then its line end
// unless end is null (the last line). Each line starts and ends in the
// single-byte mode of JIS. Returns how many characters had no code there and
// were left out.
std::size_t encodeLine(std::string& out, std::string_view sjis, const LineEnd* end,
                const SaveOptions& options);

// The lines of a document for writeTextFile: the count, and line i with its end.
struct LineSource {
    std::size_t count = 0;
    std::function<std::string_view(std::size_t)> text;
    std::function<LineEnd(std::size_t)> end;
};

// Writes the lines to path, the last one without its line end. The file is
// replaced atomically: a failure leaves the old one whole. Errors:
// kCannotCreate, kWriteIncomplete, kUnmappableChar (unless options replace).
// why, when given, receives the reason of a failure in words.
std::uint32_t writeTextFile(const std::string& path, const LineSource& lines,
                            const SaveOptions& options, std::string* why = nullptr);

}  // namespace tolvar::quillo
