/*
 * Carries out RunOnce entries of the file-deletion form only, and only inside the page folders.
 * runOnceEntries reads the page folders once and parses each value with fileDeleteTarget.
 * openPageFolder then opens the target's parent folder and compares it by device and inode with
 * each page folder. On a match the value is deleted from the key, and the file is then unlinked
 * relative to the opened folder's descriptor. Every entry yields one outcome, and a refused one
 * carries its reason in detail.
 */
#include "services/run_once.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace tolvar::services {

namespace {

// The exact prefix that fileDeleteCommand builds and fileDeleteTarget matches: the system
// directory, "rm -f -- ", then the path.
const std::string kDeletePrefix = std::string(kSystemDirectory) + "rm -f -- ";

// The folder that holds an entry's file, opened, and the file's name in it.
struct PageFile {
    UniqueFd folder{};
    std::string name{};
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the folder of path as the kernel resolves it and checks that very
// folder against the page folders, so that no link or ".." between the check
// and the unlink can lead elsewhere. Empty folder on a refusal, with why.
PageFile openPageFolder(const std::string& path, const std::vector<std::string>& pageFolders, std::string& why) {
    // The path is absolute here, so a slash is always found. Everything after the last slash is
    // the name, and a trailing slash leaves it empty.
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        why = "names no file in a folder; left in place";
        return PageFile{};
    }
    // For "/x" the slash is at 0, so the folder is the root itself.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    // O_PATH opens the folder without reading it. fstat on this descriptor gives the identity of
    // the folder actually reached, not of the path text.
    UniqueFd opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat held {};
    if (opened.get() < 0 || ::fstat(opened.get(), &held) != 0) {
        why = "its folder cannot be opened (" + std::string(std::strerror(errno)) + "); left in place";
        return PageFile{};
    }
    for (const std::string& pageFolder : pageFolders) {
        struct stat allowed {};
        // A page folder that cannot be stat'ed is skipped. On a match the open descriptor moves
        // into the result, so the unlink acts on this very folder.
        if (::stat(pageFolder.c_str(), &allowed) == 0 && sameFile(held, allowed)) {
            return {std::move(opened), std::move(name)};
        }
    }
    why = "not directly in the folder of a virtual root of the web server, where the environment test writes "
          "its pages; left in place";
    return PageFile{};
}

}  // namespace

std::string fileDeleteCommand(const std::string& path) { return kDeletePrefix + path; }

std::optional<std::string> fileDeleteTarget(const std::string& command) {
    if (command.compare(0, kDeletePrefix.size(), kDeletePrefix) != 0) return std::nullopt;
    std::string path = command.substr(kDeletePrefix.size());
    // Requires "/" plus at least one character, and no embedded NUL, which would cut the path
    // short at the system call.
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::vector<std::string> testPageFolders(Registry& localMachine) {
    std::vector<std::string> folders;
    if (!localMachine.keyExists(kWebVirtualRootsKey)) return folders;
    for (const RegistryValue& root : localMachine.values(kWebVirtualRootsKey)) {
        if (root.type != RegistryType::String) continue;
        // "/srv/www/scripts,,5" gives "/srv/www/scripts"; text without a comma is taken whole, and
        // relative folders are dropped.
        std::string folder = root.data.substr(0, root.data.find(','));
        if (!folder.empty() && folder.front() == '/') folders.push_back(std::move(folder));
    }
    return folders;
}

std::vector<RunOnceOutcome> runOnceEntries(Registry& localMachine) {
    std::vector<RunOnceOutcome> outcomes;
    if (!localMachine.keyExists(kRunOnceKey)) return outcomes;
    const std::vector<std::string> pageFolders = testPageFolders(localMachine);
    for (const RegistryValue& value : localMachine.values(kRunOnceKey)) {
        // Each outcome starts as Refused and takes another kind only once its value has been
        // removed from the key.
        RunOnceOutcome outcome{value.name, value.data, RunOnceOutcome::Kind::Refused, {}};
        const auto target = value.type == RegistryType::String ? fileDeleteTarget(value.data) : std::nullopt;
        if (!target) {
            outcome.detail = "not a file deletion (" + kDeletePrefix + "/absolute/path); left in place";
            outcomes.push_back(std::move(outcome));
            continue;
        }
        const PageFile page = openPageFolder(*target, pageFolders, outcome.detail);
        if (page.folder.get() < 0) {
            outcomes.push_back(std::move(outcome));
            continue;
        }
        // The value is removed before the unlink, so an entry whose unlink fails is still gone
        // from the key.
        localMachine.deleteValue(kRunOnceKey, value.name);
        if (::unlinkat(page.folder.get(), page.name.c_str(), 0) == 0) {
            outcome.kind = RunOnceOutcome::Kind::Deleted;
        } else if (errno == ENOENT) {
            outcome.kind = RunOnceOutcome::Kind::AlreadyGone;
        } else {
            outcome.kind = RunOnceOutcome::Kind::Failed;
            outcome.detail = std::strerror(errno);
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

}  // namespace tolvar::services
