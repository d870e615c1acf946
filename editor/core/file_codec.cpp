/*
 * Reads text in Shift-JIS, JIS or EUC, from a file or from memory, and hands each line to a
 * LineSink as Shift-JIS with its line end. It also writes lines back, converted to the save code.
 * On reading, readTextFile and decodeText build one TextDecoder per pass. feed splits the bytes
 * into lines, and endLine converts each line or passes it through detection. When detection
 * overturns an EUC guess, the pass stops, the sink is told to restart, and a fresh decoder reads
 * from byte 0 in the code the detector settled on. On writing, encodeLine expands tabs and
 * converts one line. writeTextFile gathers the lines into a buffer that it flushes into an
 * AtomicFileWriter, and commits only after every line has encoded.
 */
#include "editor/core/file_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "editor/core/kanji_convert.h"
#include "platform/atomic_file.h"
#include "platform/numbered_error.h"

namespace tolvar::quillo {
namespace {

// Caps the read buffer. A smaller file gets a buffer of its own size, so one read can take all of
// it.
constexpr std::size_t kMaxReadChunk = 1'000'000;

// Splits bytes into lines and converts each to Shift-JIS in the working code.
class TextDecoder {
public:
    // code is either a fixed code or kAutoDetect. sink is held by reference and must outlive the
    // decoder.
    TextDecoder(int code, LineSink& sink) : code_(code), sink_(sink) {}

    // False when detection overturned its guess: the text must be read again
    // with code() from its start.
    bool feed(std::string_view chunk) {
        // pendingCr_ carries a CR across a chunk boundary. For example, "a\r" followed by "\nb"
        // still ends "a" with CrLf, because the '\n' of the second chunk completes it.
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            char c = chunk[i];
            if (pendingCr_) {
                pendingCr_ = false;
                if (c == '\n') {
                    if (!endLine(LineEnd::CrLf)) return false;
                    continue;
                }
                // A CR followed by another byte ends the line with Cr. c is then handled as usual
                // below, so "\r\r" starts another pending CR.
                if (!endLine(LineEnd::Cr)) return false;
            }
            if (c == '\r') {
                pendingCr_ = true;
            } else if (c == '\n') {
                if (!endLine(LineEnd::Lf)) return false;
            } else {
                // Take the run of ordinary bytes at once.
                std::size_t end = i + 1;
                while (end < chunk.size() && chunk[end] != '\r' && chunk[end] != '\n') ++end;
                std::size_t start = line_.size();
                line_.append(chunk.substr(i, end - i));
                // Only the newly appended bytes are scanned, which turns each zero byte into a
                // space as LineSink::line promises.
                std::replace(line_.begin() + static_cast<std::ptrdiff_t>(start), line_.end(), '\0', ' ');
                // Lands on the last byte of the run, because the loop's ++i then steps past it.
                i = end - 1;
            }
        }
        return true;
    }

    // A trailing CR ends its line with Cr, and whatever remains, even empty, becomes the last line
    // with CrLf. For example, "a\n" gives "a" with Lf and then "" with CrLf, and an empty file
    // gives one empty line.
    bool finish() {
        if (pendingCr_ && !endLine(LineEnd::Cr)) return false;
        pendingCr_ = false;
        return endLine(LineEnd::CrLf);
    }

    // The code the text was read in; an open EUC guess counts as EUC.
    int code() const {
        // An undecided detector, whose lines so far were all 7-bit, counts as Shift-JIS.
        if (code_ != kAutoDetect) return code_;
        switch (detector_.verdict()) {
        case CodeDetector::Verdict::Jis: return kJis;
        case CodeDetector::Verdict::GuessEuc: return kEuc;
        default: return kShiftJis;
        }
    }

private:
    bool endLine(LineEnd end) {
        int code = code_;
        if (code == kAutoDetect) {
            // look fails only when an EUC guess is overturned. This line then never reaches the
            // sink, and feed or finish returns false.
            if (!detector_.look(line_)) return false;
            // Takes the verdict after this line, so a fresh EUC guess already converts this line
            // as EUC.
            code = this->code();
        }
        if (code == kShiftJis) {
            sink_.line(line_, end);
        } else {
            // clear keeps the capacity, so long files reuse one allocation.
            sjis_.clear();
            if (code == kJis) appendJisAsSjis(sjis_, line_);
            else appendEucAsSjis(sjis_, line_);
            sink_.line(sjis_, end);
        }
        line_.clear();
        return true;
    }

    int code_;
    std::string sjis_;  // the line converted, kept to reuse its memory
    LineSink& sink_;
    CodeDetector detector_;
    std::string line_;
    bool pendingCr_ = false;
};

// Values outside 0 to 3 read as Shift-JIS. For example, -1 or 7 both give kShiftJis.
int workingCode(int kanjiRead) {
    return kanjiRead >= kShiftJis && kanjiRead <= kAutoDetect ? kanjiRead : kShiftJis;
}

// Owns one descriptor and closes it on destruction. Copying is deleted so that it is closed once.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Reads all of fd into the decoder; false on a read error.
enum class Pass { Done, ReadAgain, Failed };
Pass readPass(int fd, std::string& buffer, TextDecoder& decoder) {
    // Every pass, including a re-read, starts at byte 0.
    if (::lseek(fd, 0, SEEK_SET) != 0) return Pass::Failed;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Pass::Failed;
        // End of file. finish may still overturn the guess on the last line.
        if (n == 0) return decoder.finish() ? Pass::Done : Pass::ReadAgain;
        if (!decoder.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            return Pass::ReadAgain;
    }
}

}  // namespace

ReadResult readTextFile(const std::string& path, int kanjiRead, LineSink& sink) {
    // O_NONBLOCK keeps open from waiting on a FIFO or device. fstat and S_ISREG then turn away
    // anything that is not a regular file, all reported as kFileNotFound before the sink has seen
    // a line.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {file_error::kFileNotFound, kShiftJis};
    try {
        // An empty file still gets a 1-byte buffer, so read can report end of file. A
        // 5,000,000-byte file reads in chunks of 1,000,000.
        std::size_t size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 1));
        std::string buffer(std::min(size, kMaxReadChunk), '\0');
        int code = workingCode(kanjiRead);
        // At most two passes. A re-read is passed decoder.code(), which is then JIS or Shift-JIS
        // rather than kAutoDetect, so the second decoder runs no detection and cannot ask again.
        for (;;) {
            TextDecoder decoder(code, sink);
            switch (readPass(file.get(), buffer, decoder)) {
            case Pass::Done: return {file_error::kOk, decoder.code()};
            // The sink may already hold lines from this pass.
            case Pass::Failed: return {file_error::kReadError, decoder.code()};
            case Pass::ReadAgain:
                sink.restart();
                code = decoder.code();
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Catches allocation failures from the buffer and the decoder's line strings.
        return {file_error::kOutOfMemory, kShiftJis};
    }
}

int decodeText(std::string_view bytes, int kanjiRead, LineSink& sink) {
    int code = workingCode(kanjiRead);
    // As in readTextFile, a second pass runs with a decided code and always ends the loop.
    for (;;) {
        TextDecoder decoder(code, sink);
        if (decoder.feed(bytes) && decoder.finish()) return decoder.code();
        sink.restart();
        code = decoder.code();
    }
}

int outputCode(int kanjiWrite, int readCode) {
    // kanjiWrite 3 takes the read code, for example 3 with readCode 2 gives EUC. Anything outside
    // 0 to 2, such as 5, gives Shift-JIS.
    int code = kanjiWrite == kAutoDetect ? readCode : kanjiWrite;
    return code >= kShiftJis && code <= kEuc ? code : kShiftJis;
}

std::size_t encodeLine(std::string& out, std::string_view sjis, const LineEnd* end,
                       const SaveOptions& options) {
    // Columns count bytes of the expanded line, so a double-byte character takes two. With
    // tabSpace 4, "ab\tc" gets 4 - 2 = 2 spaces and becomes "ab  c". A tabSpace of 0 or below
    // counts as 1.
    std::string expanded;
    if (options.tabToSpace && sjis.find('\t') != std::string_view::npos) {
        std::size_t tab = static_cast<std::size_t>(std::max(options.tabSpace, 1));
        for (char c : sjis) {
            if (c == '\t') expanded.append(tab - expanded.size() % tab, ' ');
            else expanded.push_back(c);
        }
        // sjis now views expanded, which lives until the function returns.
        sjis = expanded;
    }
    std::size_t dropped = 0;
    switch (options.code) {
    case kJis:
        dropped = appendSjisAsJis(out, sjis, {options.sevenBitKanji, options.kanjiInChar, options.kanjiOutChar, options.unmappable});
        break;
    case kEuc: dropped = appendSjisAsEuc(out, sjis, options.unmappable); break;
    // Shift-JIS output is copied unchanged and never drops a character.
    default: out.append(sjis);
    }
    if (end) out.append(lineEndBytes(*end), lineEndSize(*end));
    return dropped;
}

// The file is replaced atomically; a link is written through, as a plain
// write would, so the file it names is replaced and the link stays.
std::uint32_t writeTextFile(const std::string& path, const LineSource& lines, const SaveOptions& options,
                            std::string* why) {
    auto failed = [why](std::uint32_t code, std::string reason) {
        if (why) *why = std::move(reason);
        return code;
    };
    // Held in an optional so a failure to construct it is caught apart from write failures and
    // reported as kCannotCreate.
    std::optional<tolvar::AtomicFileWriter> file;
    try {
        file.emplace(path);
    } catch (const tolvar::NumberedError& e) {
        return failed(file_error::kCannotCreate, e.description());
    }
    try {
        std::string buffer;
        // The buffer is written out once it holds at least 1 MiB and at the last line, which
        // bounds memory for large documents.
        constexpr std::size_t kFlushAt = 1 << 20;
        for (std::size_t i = 0; i < lines.count; ++i) {
            LineEnd end = lines.end(i);
            // Only JIS or EUC output with Unmappable::Count can report dropped characters.
            if (encodeLine(buffer, lines.text(i), i + 1 < lines.count ? &end : nullptr, options) != 0) {
                // Nothing is committed: the old file stays.
                return failed(file_error::kUnmappableChar,
                              "line " + std::to_string(i + 1) + " holds a character that has no code in " +
                                  (options.code == kJis ? "JIS" : "EUC"));
            }
            // With zero lines nothing is written, and finish and commit then leave an empty file.
            if (buffer.size() >= kFlushAt || i + 1 == lines.count) {
                file->write(buffer);
                buffer.clear();
            }
        }
        // finish comes before commit, so an error here reports kWriteIncomplete without the file
        // being replaced.
        file->finish();
    } catch (const std::bad_alloc&) {
        return failed(file_error::kOutOfMemory, "out of memory");
    } catch (const tolvar::NumberedError& e) {
        return failed(file_error::kWriteIncomplete, e.description());
    }
    try {
        file->commit();
    } catch (const tolvar::NumberedError& e) {
        return failed(file_error::kCannotCreate, e.description());
    }
    return file_error::kOk;
}

}  // namespace tolvar::quillo
