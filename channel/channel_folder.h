#pragma once
// The folder of one notification identifier and the datagram sockets in it.
// Internal to the channel library.
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvar::channel::detail {

class ChannelFolder {
public:
    // Opens <folder>/channel/<notifyId>; creates it (mode 0700) when create is
    // set, else is absent() when it does not exist.
    ChannelFolder(const std::filesystem::path& folder, const std::string& notifyId, bool create);
    ~ChannelFolder();
    ChannelFolder(const ChannelFolder&) = delete;
    ChannelFolder& operator=(const ChannelFolder&) = delete;

    bool absent() const { return fd_ < 0; }
    const std::filesystem::path& path() const { return path_; }

    // The names of the listener sockets ("*.sock") now in the folder.
    std::vector<std::string> socketNames() const;
    // A socket address for a name in the folder, also when the folder's path
    // is too long for sun_path (through /proc/self/fd).
    socklen_t address(const std::string& name, sockaddr_un& out) const;
    // A non-blocking datagram socket connected to the listener of that name;
    // nullopt when there is none, after removing a socket nobody holds.
    std::optional<int> connectTo(const std::string& name) const;
    void remove(const std::string& name) const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace tolvar::channel::detail
