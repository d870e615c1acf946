#include "channel/channel_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "channel/channel.h"

namespace tolvar::channel {

std::filesystem::path runtimeFolder(const char* own, const char* xdg) {
    if (own && *own) return own;
    if (xdg && *xdg) return std::filesystem::path(xdg) / "tolvar";
    return "/tmp/tolvar-" + std::to_string(::getuid());
}

void checkNotifyId(std::string_view notifyId) {
    if (notifyId.empty() || notifyId.size() > 64 || notifyId == "." || notifyId == "..")
        throw ChannelError("a notification identifier has 1 to 64 characters: \"" + std::string(notifyId) + "\"");
    for (char ch : notifyId) {
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-' || ch == '.';
        if (!plain)
            throw ChannelError("a notification identifier holds only letters, digits, '_', '-' and '.': \"" +
                               std::string(notifyId) + "\"");
    }
}

namespace detail {
namespace {

// The channel's folders must be this user's own, so that no one else can read
// the notices or slip sockets of theirs in; its own two are closed to others.
void checkOwnFolder(const std::filesystem::path& path, bool close) {
    struct stat info;
    if ((close ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info)) != 0)
        throw ChannelError("cannot read the channel folder " + path.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw ChannelError("the channel folder " + path.string() + " is not a folder of this user's own");
    if (close && (info.st_mode & 0777) != 0700) ::chmod(path.c_str(), 0700);
}

void makeFolders(const std::filesystem::path& runtime, const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) throw ChannelError("cannot create the channel folder " + path.string() + ": " + error.message());
    checkOwnFolder(runtime, false);
    checkOwnFolder(runtime / "channel", true);
    checkOwnFolder(path, true);
}

}  // namespace

ChannelFolder::ChannelFolder(const std::filesystem::path& folder, const std::string& notifyId, bool create)
    : path_(folder / "channel" / notifyId) {
    checkNotifyId(notifyId);
    if (create) makeFolders(folder, path_);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0 && (create || errno != ENOENT))
        throw ChannelError("cannot open the channel folder " + path_.string() + ": " + std::strerror(errno));
    struct stat info;
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || info.st_uid != ::getuid())) {
        ::close(fd_);
        fd_ = -1;
        throw ChannelError("the channel folder " + path_.string() + " is not a folder of this user's own");
    }
}

ChannelFolder::~ChannelFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> ChannelFolder::socketNames() const {
    std::vector<std::string> names;
    if (fd_ < 0) return names;
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > 5 && name.ends_with(".sock")) names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

socklen_t ChannelFolder::address(const std::string& name, sockaddr_un& out) const {
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    std::string full = (path_ / name).string();
    if (full.size() >= sizeof out.sun_path) full = "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
    if (full.size() >= sizeof out.sun_path) throw ChannelError("socket name too long: " + name);
    std::memcpy(out.sun_path, full.data(), full.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + full.size() + 1);
}

std::optional<int> ChannelFolder::connectTo(const std::string& name) const {
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) return std::nullopt;
    sockaddr_un peer;
    const socklen_t length = address(name, peer);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&peer), length) == 0) return sock;
    // Nobody is bound there any more: a listener that died without cleaning up.
    if (errno == ECONNREFUSED) remove(name);
    ::close(sock);
    return std::nullopt;
}

void ChannelFolder::remove(const std::string& name) const {
    if (fd_ >= 0) ::unlinkat(fd_, name.c_str(), 0);
}

}  // namespace detail
}  // namespace tolvar::channel
