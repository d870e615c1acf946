#pragma once
// Writes UTF-8 text, appended in pieces of whole characters, to a file in
// code page 932, replacing it atomically (atomic_file.h). A large text is
// converted and written on a second thread while more is appended, so that
// the caller's writing, the conversion and the copy into the file overlap.
//
// Nothing is replaced until commit(), and only when all of the text
// converted: a character without a code raises what utf8ToCp932 raises, and
// takes precedence over a failure of the file, as if the whole text had been
// converted before the file was opened.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ansi_text.h"
#include "platform/atomic_file.h"
#include "platform/hand_over.h"

namespace tolvar {

class AnsiFileWriter {
public:
    explicit AnsiFileWriter(std::string path) : path_(std::move(path)) {}
    ~AnsiFileWriter();
    AnsiFileWriter(const AnsiFileWriter&) = delete;
    AnsiFileWriter& operator=(const AnsiFileWriter&) = delete;

    void append(std::string_view utf8);
    // Replaces the file; returns its size in bytes. Raises NumberedError.
    std::size_t commit();

private:
    void convertAlong();  // the second thread
    void writePending();

    std::string path_;
    std::size_t appended_ = 0;
    std::string pending_;  // converted, not yet written
    std::size_t written_ = 0;
    std::optional<AtomicFileWriter> file_;
    std::exception_ptr conversionError_;
    std::exception_ptr fileError_;  // raised once the conversion is known to succeed
    HandOver<std::string> pieces_{kPiecesAhead};
    std::jthread converter_;  // started once the text is large; last, as it uses the rest
};

}  // namespace tolvar
