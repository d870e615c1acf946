/*
 * Text under kConvertAlongFrom bytes is converted into pending_ on the caller's thread. Past that
 * size, append starts convertAlong on a second thread, which opens the file and converts and
 * writes each piece taken from pieces_. commit() ends the hand-over, joins that thread and raises
 * any failure, then writes the remainder and replaces the file.
 */
#include "platform/ansi_file_writer.h"

#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/numbered_error.h"

namespace tolvar {

AnsiFileWriter::~AnsiFileWriter() {
    if (!converter_.joinable()) return;
    pieces_.stop();
    pieces_.finish();
}

void AnsiFileWriter::append(std::string_view utf8) {
    appended_ += utf8.size();
    // appended_ grows before the check, so the piece that crosses the threshold is the first one
    // handed to the thread.
    if (!converter_.joinable() && appended_ < kConvertAlongFrom) {
        appendUtf8ToCp932(pending_, utf8);
        return;
    }
    if (!converter_.joinable()) converter_ = std::jthread([this] { convertAlong(); });
    pieces_.put(std::string(utf8));  // refused once the conversion failed: commit() says why
}

void AnsiFileWriter::convertAlong() {
    try {
        file_.emplace(path_);
    } catch (const NumberedError&) {
        fileError_ = std::current_exception();
    }
    writePending();
    while (const auto piece = pieces_.take()) {
        try {
            appendUtf8ToCp932(pending_, *piece);
        } catch (...) {
            conversionError_ = std::current_exception();
            pieces_.stop();
            return;
        }
        writePending();
    }
}

// A device or FIFO is written into in place: it gets nothing before the
// whole text has converted.
void AnsiFileWriter::writePending() {
    if (!file_ || file_->inPlace() || fileError_) return;
    try {
        file_->write(pending_);
        written_ += pending_.size();
        pending_.clear();
    } catch (const NumberedError&) {
        fileError_ = std::current_exception();
    }
}

std::size_t AnsiFileWriter::commit() {
    if (converter_.joinable()) {
        pieces_.finish();
        converter_.join();
    }
    // The conversion error is raised before the file error, as if the whole text had converted
    // before the file was opened.
    if (conversionError_) std::rethrow_exception(conversionError_);
    if (fileError_) std::rethrow_exception(fileError_);
    // Without the second thread, no file has been opened yet.
    if (!file_) file_.emplace(path_);
    file_->write(pending_);
    written_ += pending_.size();
    pending_.clear();
    file_->commit();
    return written_;
}

}  // namespace tolvar
