#include "channel/channel_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "channel/channel.h"
#include "channel/printable.h"
#include "platform/unique_fd.h"

namespace tolvar::channel {

void checkNotifyId(std::string_view notifyId) {
    if (notifyId.empty() || notifyId.size() > 64 || notifyId == "." || notifyId == "..")
        throw ChannelError("a notification identifier has 1 to 64 characters: \"" + excerpt(notifyId) + "\"");
    for (char ch : notifyId) {
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-' || ch == '.';
        if (!plain)
            throw ChannelError("a notification identifier holds only letters, digits, '_', '-' and '.': \"" +
                               excerpt(notifyId) + "\"");
    }
}

namespace detail {
namespace {

[[noreturn]] void untrusted(const std::filesystem::path& path) {
    throw ChannelError("the channel folder " + path.string() + " is not a folder of this user's own" +
                       " (nor root's, nor the engines' account's, nor the administrators' closed to others)");
}

// Whose folders the channel goes through: else another user could read the
// notices, slip sockets of theirs in, or lead a sender to remove files
// elsewhere. On the machine, folders of root, of the engines' account and
// the administrators' group are shared, but none open to everyone's writing.
bool trusted(const struct stat& info, const Access& access) {
    if (access.mode == PlacesMode::Account) return info.st_uid == ::geteuid();
    if (info.st_mode & S_IWOTH) return false;
    return info.st_uid == ::geteuid() || info.st_uid == 0 || info.st_uid == access.engineAccount ||
           info.st_gid == access.adminGroup;
}

// The modes of what the channel makes: an account's are closed to others;
// the machine's are the administrators' (sticky where identifiers are made,
// so that nobody removes another's) and readable by all, whose senders must
// list the sockets.
struct Making {
    mode_t mode;
    gid_t group = static_cast<gid_t>(-1);
    bool closeExisting = false;  // an account's folders of an earlier, laxer make
};

// Opens one step of the channel's folders from the step above it (name is
// then a plain name; the runtime folder's path is taken as given), never
// through a link at that step, and only when it is trusted. With making, a
// missing folder is made so. Returns an invalid fd when the folder does not exist and is not to be
// made.
UniqueFd openTrustedFolder(int parent, const char* name, const std::filesystem::path& path, const Access& access,
                           const std::optional<Making>& making) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd folder(::openat(parent, name, kFlags));
    bool made = false;
    if (folder.get() < 0 && errno == ENOENT && making) {
        if (::mkdirat(parent, name, 0700) == 0) made = true;
        else if (errno != EEXIST)
            throw ChannelError("cannot create the channel folder " + path.string() + ": " + std::strerror(errno));
        folder.reset(::openat(parent, name, kFlags));
    }
    if (folder.get() < 0) {
        if (errno == ENOENT && !making) return folder;
        if (errno == ELOOP || errno == ENOTDIR) untrusted(path);
        throw ChannelError("cannot open the channel folder " + path.string() + ": " + std::strerror(errno));
    }
    struct stat info;
    if (::fstat(folder.get(), &info) != 0 || !trusted(info, access)) untrusted(path);
    if (making && (made || making->closeExisting)) {
        // Set, not asked of the umask: under 000 it would open an account's notices to everyone.
        if (making->group != static_cast<gid_t>(-1) && info.st_gid != making->group)
            (void)::fchown(folder.get(), static_cast<uid_t>(-1), making->group);
        if ((info.st_mode & 07777) != making->mode) ::fchmod(folder.get(), making->mode);
    }
    return folder;
}

// The identifier's folder, each step opened from the one above it.
UniqueFd openChannelFolder(std::filesystem::path runtimePath, const std::string& notifyId, const Access& access,
                           bool create) {
    checkNotifyId(notifyId);
    const bool machine = access.mode == PlacesMode::Machine;
    // A trailing '/' would make the last step follow a link.
    while (!runtimePath.has_filename() && runtimePath.has_relative_path()) runtimePath = runtimePath.parent_path();
    // The machine's runtime folder is made by the system, owned by the engines' account.
    if (create && !machine && runtimePath.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(runtimePath.parent_path(), error);
        if (error)
            throw ChannelError("cannot create the channel folder " + runtimePath.string() + ": " + error.message());
    }
    std::optional<Making> runtimeMaking, channelMaking, idMaking;
    if (create && machine) {
        channelMaking = Making{03775, access.adminGroup};
        idMaking = Making{02775, access.adminGroup};
    } else if (create) {
        // An existing runtime folder is left as it is: it holds more than the channel.
        runtimeMaking = Making{0700};
        channelMaking = idMaking = Making{0700, static_cast<gid_t>(-1), true};
    }
    const UniqueFd runtime = openTrustedFolder(AT_FDCWD, runtimePath.c_str(), runtimePath, access, runtimeMaking);
    if (runtime.get() < 0) {
        if (create)
            throw ChannelError("the runtime folder " + runtimePath.string() +
                               " does not exist (tolvar.service or the package makes it)");
        return UniqueFd();
    }
    const UniqueFd channel = openTrustedFolder(runtime.get(), "channel", runtimePath / "channel", access, channelMaking);
    if (channel.get() < 0) return UniqueFd();
    return openTrustedFolder(channel.get(), notifyId.c_str(), runtimePath / "channel" / notifyId, access, idMaking);
}

}  // namespace

ChannelFolder::ChannelFolder(const std::filesystem::path& folder, const std::string& notifyId, const Access& access,
                             bool create)
    : path_(folder / "channel" / notifyId), fd_(openChannelFolder(folder, notifyId, access, create)) {}

std::vector<std::string> ChannelFolder::socketNames() const {
    std::vector<std::string> names;
    if (absent()) return names;
    // Listing nothing for want of a descriptor would pass for nobody listening.
    const int listing = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        const std::string reason = std::strerror(errno);
        if (listing >= 0) ::close(listing);
        throw ChannelError("cannot list the channel folder " + path_.string() + ": " + reason);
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
    if (full.size() >= sizeof out.sun_path) full = "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + name;
    if (full.size() >= sizeof out.sun_path) throw ChannelError("socket name too long: " + name);
    std::memcpy(out.sun_path, full.data(), full.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + full.size() + 1);
}

Connection ChannelFolder::connectTo(const std::string& name) const {
    Connection connection;
    connection.fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connection.fd < 0) {
        connection.failure = std::strerror(errno);
        return connection;
    }
    sockaddr_un peer;
    const socklen_t length = address(name, peer);
    if (::connect(connection.fd, reinterpret_cast<sockaddr*>(&peer), length) == 0) return connection;
    const int error = errno;
    ::close(connection.fd);
    connection.fd = -1;
    // Nobody is bound there any more: a listener that died without cleaning
    // up, or one that left since the listing.
    if (error == ECONNREFUSED) remove(name);
    connection.gone = error == ECONNREFUSED || error == ENOENT;
    if (!connection.gone) connection.failure = std::strerror(error);
    return connection;
}

void ChannelFolder::remove(const std::string& name) const {
    if (!absent()) ::unlinkat(fd_.get(), name.c_str(), 0);
}

}  // namespace detail
}  // namespace tolvar::channel
