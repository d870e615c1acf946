#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "monitor/channel/channel.h"
#include "monitor/channel/channel_folder.h"

namespace tolvar::channel {

// One listener as this sender knows it: a socket connected to it, how many
// messages it missed that it has not been told of yet, and whether it stayed
// full for a whole wait (then it is not waited for again until it takes one).
struct Sender::Peer {
    explicit Peer(int fd) : fd(fd) {}
    ~Peer() { ::close(fd); }
    int fd;
    std::int32_t missed = 0;
    bool stuck = false;
};

namespace {

enum class Outcome { Taken, Full, Gone };

Outcome put(int fd, const std::string& datagram) {
    while (true) {
        if (::send(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return Outcome::Taken;
        if (errno == EINTR) continue;
        // The listener's socket closed: it ended or was killed.
        if (errno == ECONNREFUSED || errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE) return Outcome::Gone;
        return Outcome::Full;
    }
}

}  // namespace

Sender::Sender(std::filesystem::path folder) : folder_(std::move(folder)) {}
Sender::~Sender() = default;

SendReport Sender::send(std::string_view notifyId, const Message& message) {
    const std::string datagram = encode(message);
    const std::string id(notifyId);
    detail::ChannelFolder folder(folder_, id, false);
    auto& peers = peers_[id];

    // Follow the folder: forget listeners that left, connect to new ones.
    const auto names = folder.socketNames();
    std::map<std::string, std::unique_ptr<Peer>> current;
    for (const auto& name : names) {
        if (auto known = peers.find(name); known != peers.end()) {
            current.emplace(name, std::move(known->second));
        } else if (auto fd = folder.connectTo(name)) {
            current.emplace(name, std::make_unique<Peer>(*fd));
        }
    }
    peers = std::move(current);

    SendReport report;
    auto deliver = [&](Peer& peer) {
        if (peer.missed > 0) {
            const auto outcome = put(peer.fd, encode(lostMessages(peer.missed)));
            if (outcome != Outcome::Taken) return outcome;
            peer.missed = 0;
        }
        return put(peer.fd, datagram);
    };
    auto miss = [&](Peer& peer) {
        if (peer.missed < INT32_MAX) ++peer.missed;
        ++report.dropped;
    };

    std::vector<std::string> gone;
    std::vector<std::pair<std::string, Peer*>> waiting;
    for (auto& [name, peer] : peers) {
        switch (deliver(*peer)) {
        case Outcome::Taken: ++report.delivered; peer->stuck = false; break;
        case Outcome::Gone: gone.push_back(name); break;
        case Outcome::Full:
            if (peer->stuck) miss(*peer);
            else waiting.emplace_back(name, peer.get());
            break;
        }
    }

    // Wait, for all full listeners together, until each takes the message or
    // the time is up.
    const auto deadline = std::chrono::steady_clock::now() + kSendWaitLimit;
    while (!waiting.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        std::vector<pollfd> polls;
        for (auto& entry : waiting) polls.push_back({entry.second->fd, POLLOUT, 0});
        if (::poll(polls.data(), polls.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        std::vector<std::pair<std::string, Peer*>> still;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            auto& [name, peer] = waiting[i];
            if (polls[i].revents == 0) {
                still.push_back(waiting[i]);
                continue;
            }
            switch (deliver(*peer)) {
            case Outcome::Taken: ++report.delivered; break;
            case Outcome::Gone: gone.push_back(name); break;
            case Outcome::Full: still.push_back(waiting[i]); break;
            }
        }
        waiting = std::move(still);
    }
    for (auto& entry : waiting) {
        entry.second->stuck = true;
        miss(*entry.second);
    }

    for (const auto& name : gone) {
        folder.remove(name);
        peers.erase(name);
    }
    return report;
}

}  // namespace tolvar::channel
