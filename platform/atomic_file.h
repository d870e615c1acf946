#pragma once
// Replacing a file so that a crash leaves either the old or the new content:
// the bytes go to a temporary file beside it, are flushed to the disk, and the
// temporary file is renamed over the old one. A failure at any step leaves the
// old file whole. A symbolic link is written through: the file it names is
// replaced and the link stays. The new file keeps the old one's permissions.
//
// The temporary file is ".NAME.XXXXXX" beside it, locked (flock) while the
// save runs. A save removes the ones of its own file that no save holds:
// those left by saves killed before their end. That lists the folder; where
// many files share a folder and one file is saved often, the writer sweeps
// once (removeLeftoverTemporaries) and saves without it.
//
// Only a regular file or a missing path is replaced. A character device, a
// FIFO or a socket is written into in place, as cp does (nothing to keep
// there); a folder and an empty name are refused.
#include <string>
#include <string_view>

namespace tolvar {

struct AtomicWriteOptions {
    // Flushed to the disk before the rename, and the rename after it. Off for
    // a file in memory (the run-time folder), which a reboot loses anyway:
    // the rename alone already leaves the old or the new content to readers.
    bool durable = true;
    // The leftovers of killed saves of this file removed at each save.
    bool sweepLeftovers = true;
    // Only this process saves the file (it holds a lock of its own for it, as
    // an engine does for its status file): the temporary file has one fixed
    // name, ".NAME.tmp", truncated and reused by each save, with no unique
    // name, lock or folder listing. A killed save leaves that one file, which
    // the next save takes over. Half the system calls of a guarded save.
    bool soleWriter = false;
};

class AtomicFileWriter {
public:
    // Creates the temporary file (or opens the device); raises NumberedError
    // when it cannot or when path names a folder or nothing.
    explicit AtomicFileWriter(const std::string& path, AtomicWriteOptions options = {});
    // Removes the temporary file unless the replacement was committed.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);  // raises NumberedError
    void finish();                       // flushes to the disk and closes; raises NumberedError
    void commit();                       // finish(), then the rename; raises NumberedError

    bool inPlace() const { return temporary_.empty(); }  // writing into a device or FIFO

private:
    std::string path_;       // the file replaced (behind any link)
    AtomicWriteOptions options_;
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    int lockFd_ = -1;        // holds the temporary file's lock until the save ends
    bool committed_ = false;
};

// The whole content at once.
void replaceFileAtomically(const std::string& path, std::string_view bytes, AtomicWriteOptions options = {});

// Removes the temporary files of path's saves that no save holds (best
// effort): what a save does unless told not to.
void removeLeftoverTemporaries(const std::string& path);

}  // namespace tolvar
