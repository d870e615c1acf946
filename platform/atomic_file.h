#pragma once
// Replacing a file so that a crash leaves either the old or the new content:
// the bytes go to a temporary file beside it, are flushed to the disk, and the
// temporary file is renamed over the old one. A failure at any step leaves the
// old file whole. A symbolic link is written through: the file it names is
// replaced and the link stays. The new file keeps the old one's permissions.
#include <string>
#include <string_view>

namespace tolvar {

class AtomicFileWriter {
public:
    // Creates the temporary file; raises NumberedError when it cannot.
    explicit AtomicFileWriter(const std::string& path);
    // Removes the temporary file unless the replacement was committed.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);  // raises NumberedError
    void finish();                       // flushes to the disk and closes; raises NumberedError
    void commit();                       // finish(), then the rename; raises NumberedError

private:
    std::string path_;       // the file replaced (behind any link)
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole content at once.
void replaceFileAtomically(const std::string& path, std::string_view bytes);

// The NumberedError for a failed file operation on path, from errno.
[[noreturn]] void throwFileError(const std::string& path, int errnoValue, const char* source);

}  // namespace tolvar
