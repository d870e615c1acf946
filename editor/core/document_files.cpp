// Reading and writing the document through the file codec.
#include <filesystem>
#include <optional>

#include "editor/core/edit_document.h"
#include "editor/core/file_codec.h"

namespace tolvar::quillo {

namespace {

// Empties the document only when the first line arrives, so that a file that
// cannot be read leaves the text as it was.
class DocumentSink : public LineSink {
public:
    explicit DocumentSink(EditDocument& doc) : doc_(doc) {}
    void line(std::string text, LineEnd end) override {
        if (!started_) restart();
        doc_.appendLoadedLine(std::move(text), end);
    }
    void restart() override {
        doc_.beginLoad();
        started_ = true;
    }
    bool started() const { return started_; }

private:
    EditDocument& doc_;
    bool started_ = false;
};

}  // namespace

std::uint32_t EditDocument::LoadFile(const std::string& path) {
    // A file that fails half-way must not leave a truncated text that looks saved.
    LineStore oldLines = std::move(lines_);
    std::deque<UndoRecord> oldUndo = std::move(undo_), oldRedo = std::move(redo_);
    const std::size_t oldViewLines = viewLines_;
    lines_.reset();
    DocumentSink sink(*this);
    const ReadResult result = readTextFile(path, settings_.kanjiRead, sink);
    if (result.error != file_error::kOk) {
        lines_ = std::move(oldLines);
        undo_ = std::move(oldUndo);
        redo_ = std::move(oldRedo);
        viewLines_ = oldViewLines;
        numbered_ = 1;
        if (sink.started()) rewrapAll();
        return result.error;
    }
    oldLines.clear();
    if (!sink.started()) beginLoad();
    readCode_ = result.code;
    endLoad();
    return file_error::kOk;
}

namespace {

// An empty document saved with DeleteEmpty removes its file instead. Only a
// file (or a link) goes; a device or FIFO is left as it is, a folder or an
// empty name is an error.
bool removeEmptySave(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::directory) return false;
    if (status.type() != std::filesystem::file_type::regular && status.type() != std::filesystem::file_type::symlink) return true;
    return std::filesystem::remove(path, error) || !error;
}

std::optional<LineEnd> lineEndToSave(SaveLineEnds setting) {
    switch (setting) {
    case SaveLineEnds::CrLf: return LineEnd::CrLf;
    case SaveLineEnds::Cr: return LineEnd::Cr;
    case SaveLineEnds::Lf: return LineEnd::Lf;
    default: return std::nullopt;  // as read
    }
}

}  // namespace

std::uint32_t EditDocument::SaveFile(const std::string& path) {
    fileErrorText_.clear();
    if (settings_.readOnly) return file_error::kReadOnly;
    if (settings_.saveInsertCR && settings_.wrapMode != LineWrap::None) insertLineEndsAtWraps(0, lines_.size() - 1);
    if (isEmpty() && settings_.deleteEmpty) {
        if (!removeEmptySave(path)) {
            fileErrorText_ = path.empty() ? "no file name given" : "not a file that can be removed";
            return file_error::kCannotCreate;
        }
        setModified(false);
        return file_error::kOk;
    }
    if (const auto end = lineEndToSave(settings_.saveCrLf)) {
        for (std::size_t i = 0; i + 1 < lines_.size(); ++i) lines_[i].lineEnd = *end;
    }
    SaveOptions options;
    options.code = outputCode(settings_.kanjiWrite, readCode_);
    options.tabToSpace = settings_.saveTabToSpace;
    options.tabSpace = layout_.tabSpace();
    options.sevenBitKanji = settings_.sevenBitKanji;
    options.kanjiInChar = settings_.kanjiInChar;
    options.kanjiOutChar = settings_.kanjiOutChar;
    options.unmappable = settings_.replaceUnmappable ? Unmappable::ReplaceWithGeta : Unmappable::Count;
    LineSource source;
    source.count = lines_.size();
    source.text = [this](std::size_t i) { return std::string_view(lines_[i].text); };
    source.end = [this](std::size_t i) { return lines_[i].lineEnd; };
    const std::uint32_t error = writeTextFile(path, source, options, &fileErrorText_);
    if (error != file_error::kOk) return error;
    setModified(false);
    return file_error::kOk;
}

}  // namespace tolvar::quillo
