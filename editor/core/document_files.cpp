#include "editor/core/document_files.h"

#include <filesystem>
#include <optional>

#include "editor/core/file_codec.h"

namespace tolvar::quillo {

namespace {

// Collects the lines apart from the document, so that a file that fails
// half-way leaves the text as it was.
class StoreSink : public LineSink {
public:
    StoreSink() { lines.clear(); }
    void line(std::string text, LineEnd end) override { lines.append(text, end); }
    void restart() override { lines.clear(); }

    LineStore lines;
};

}  // namespace

std::uint32_t loadDocument(EditDocument& doc, const std::string& path, int kanjiRead) {
    StoreSink sink;
    const ReadResult result = readTextFile(path, kanjiRead, sink);
    if (result.error != file_error::kOk) return result.error;
    doc.adoptLoaded(std::move(sink.lines), result.code);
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

std::uint32_t saveDocument(EditDocument& doc, const std::string& path, const EditorSettings& settings,
                           std::string* why) {
    const auto fail = [why](std::uint32_t error, const char* reason) {
        if (why) *why = reason;
        return error;
    };
    if (why) why->clear();
    if (settings.readOnly) return file_error::kReadOnly;
    if (doc.isEmpty() && settings.deleteEmpty) {
        if (!removeEmptySave(path)) {
            return fail(file_error::kCannotCreate, path.empty() ? "no file name given" : "not a file that can be removed");
        }
        doc.setModified(false);
        return file_error::kOk;
    }
    if (const auto end = lineEndToSave(settings.saveCrLf)) doc.setAllLineEnds(*end);
    SaveOptions options;
    options.code = outputCode(settings.kanjiWrite, doc.readCode());
    options.tabToSpace = settings.saveTabToSpace;
    options.tabSpace = settings.tabStop();
    options.sevenBitKanji = settings.sevenBitKanji;
    options.kanjiInChar = settings.kanjiInChar;
    options.kanjiOutChar = settings.kanjiOutChar;
    options.unmappable = settings.replaceUnmappable ? Unmappable::ReplaceWithGeta : Unmappable::Count;
    LineSource source;
    source.count = doc.lineCount();
    source.text = [&doc](std::size_t i) { return doc.lineText(i); };
    source.end = [&doc](std::size_t i) { return doc.lineEnd(i); };
    const std::uint32_t error = writeTextFile(path, source, options, why);
    if (error != file_error::kOk) return error;
    doc.setModified(false);
    return file_error::kOk;
}

}  // namespace tolvar::quillo
