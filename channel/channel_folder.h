#pragma once
// The folder of one notification identifier and the datagram sockets in it.
// Internal to the channel library.
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <string>
#include <vector>

#include "channel/access.h"
#include "platform/unique_fd.h"

namespace tolvar::channel::detail {

// A sender's way to one listener: a non-blocking datagram socket connected to
// it, or why there is none.
struct Connection {
    int fd = -1;
    bool gone = false;    // nobody is bound there (any more)
    std::string failure;  // why a listener that may be there was not reached
};

class ChannelFolder {
public:
    // Opens <folder>/channel/<notifyId> step by step, each a trusted folder
    // (see the access) and none a link; creates what is missing when create
    // is set, else is absent() when it does not exist.
    ChannelFolder(const std::filesystem::path& folder, const std::string& notifyId, const Access& access, bool create);

    int fd() const { return fd_.get(); }

    bool absent() const { return fd_.get() < 0; }
    const std::filesystem::path& path() const { return path_; }

    // The names of the listener sockets ("*.sock") now in the folder; throws
    // ChannelError when it cannot be listed.
    std::vector<std::string> socketNames() const;
    // A socket address for a name in the folder, also when the folder's path
    // is too long for sun_path (through /proc/self/fd).
    socklen_t address(const std::string& name, sockaddr_un& out) const;
    // Connects to the listener of that name; removes a socket nobody holds.
    Connection connectTo(const std::string& name) const;
    void remove(const std::string& name) const;

private:
    std::filesystem::path path_;
    UniqueFd fd_;
};

}  // namespace tolvar::channel::detail
