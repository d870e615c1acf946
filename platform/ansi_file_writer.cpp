#include "platform/ansi_file_writer.h"

#include "platform/codepage.h"
#include "platform/codepage_pieces.h"
#include "platform/numbered_error.h"

namespace tolvar {

void AnsiFileWriter::append(std::string_view utf8) {
    appended_ += utf8.size();
    if (!worker_ && appended_ < kParallelConversionFrom) {
        appendUtf8ToCp932(pending_, utf8);
        return;
    }
    if (!worker_) {
        worker_.emplace();
        worker_->post([this] {
            openFile();
            writePending();
        });
    }
    worker_->post([this, piece = std::string(utf8)] {
        appendUtf8ToCp932(pending_, piece);
        writePending();
    });
}

void AnsiFileWriter::openFile() {
    try {
        file_.emplace(path_);
    } catch (const NumberedError&) {
        fileError_ = std::current_exception();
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
    if (worker_) worker_->waitForAll();  // the conversion's error first
    if (fileError_) std::rethrow_exception(fileError_);
    if (!file_) file_.emplace(path_);
    file_->write(pending_);
    written_ += pending_.size();
    pending_.clear();
    file_->commit();
    return written_;
}

}  // namespace tolvar
