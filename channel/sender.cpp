#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "channel/channel.h"
#include "channel/channel_folder.h"

namespace tolvar::channel {

// One listener as this sender knows it: a socket connected to it (none while
// it cannot be reached), how many messages it missed that it has not been
// told of yet, and how many waits in a row it let pass without taking
// anything.
struct Sender::Peer {
    ~Peer() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    std::int32_t missed = 0;
    int idleWaits = 0;
};

namespace {

enum class Outcome { Taken, Full, Gone };

// A listener that let this many whole waits pass in a row is taken for hung
// (stopped, or not reading): it is not waited for until it takes a message
// again, so it costs later sends nothing. One lapse alone is a busy machine.
constexpr int kIdleWaitsBeforeHung = 3;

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

// One identifier's folder as this sender follows it: its listeners, listed
// again at each send. A channel folder holds the listeners of one identifier
// only, so the listing costs little, and it needs no watch: an inotify
// instance per sender would spend the account's few (128 by default).
struct Sender::Channel {
    std::unique_ptr<detail::ChannelFolder> folder;
    std::map<std::string, std::unique_ptr<Peer>> peers;  // socket name -> peer
};

namespace {

// A folder removed since it was opened: one made in its place is opened afresh.
bool removedSinceOpened(const detail::ChannelFolder& folder) {
    struct stat st {};
    return ::fstat(folder.fd(), &st) != 0 || st.st_nlink == 0;
}

}  // namespace

Sender::Sender(std::filesystem::path folder, Access access)
    : folder_(std::move(folder)), access_(access), reportsLosses_(maySendAsAdministrator(access_)) {}

Sender::~Sender() = default;

Sender::Channel& Sender::follow(const std::string& id) {
    checkNotifyId(id);
    auto& channel = channels_[id];
    if (!channel) channel = std::make_unique<Channel>();
    if (!channel->folder || channel->folder->absent() || removedSinceOpened(*channel->folder))
        channel->folder = std::make_unique<detail::ChannelFolder>(folder_, id, access_, false);

    // Forget listeners that left and learn of new ones; each is connected to
    // when a message is for it.
    std::map<std::string, std::unique_ptr<Peer>> current;
    for (const auto& name : channel->folder->socketNames()) {
        auto known = channel->peers.find(name);
        current.emplace(name, known != channel->peers.end() ? std::move(known->second) : std::make_unique<Peer>());
    }
    channel->peers = std::move(current);
    return *channel;
}

SendReport Sender::send(std::string_view notifyId, const Message& message) {
    const std::string datagram = encode(message);
    checkMaySend(access_, notifyId, message);
    const bool enginesOnly = forEngines(message.kind);
    auto& channel = follow(std::string(notifyId));
    auto& peers = channel.peers;
    auto& folder = *channel.folder;

    SendReport report;
    auto deliver = [&](Peer& peer) {
        // A sender that may not send loss reports (a web application's) keeps them.
        if (peer.missed > 0 && !reportsLosses_) peer.missed = 0;
        if (peer.missed > 0) {
            const auto outcome = put(peer.fd, encode(lostMessages(peer.missed)));
            if (outcome != Outcome::Taken) return outcome;
            peer.missed = 0;
        }
        return put(peer.fd, datagram);
    };
    auto miss = [&](Peer& peer, int& count) {
        if (peer.missed < INT32_MAX) ++peer.missed;
        ++count;
    };

    auto taken = [&](const std::string& name, Peer& peer) {
        ++report.delivered;
        if (name.starts_with(kEngineSocketPrefix)) ++report.engines;
        peer.idleWaits = 0;
    };

    std::vector<std::string> gone;
    std::vector<std::pair<std::string, Peer*>> waiting;
    for (auto& [name, peer] : peers) {
        if (enginesOnly && !name.starts_with(kEngineSocketPrefix)) continue;
        if (peer->fd < 0) {
            auto connection = folder.connectTo(name);
            if (connection.gone) {
                gone.push_back(name);
                continue;
            }
            peer->fd = connection.fd;
            if (peer->fd < 0) {
                miss(*peer, report.unreachable);
                report.unreachableReason = std::move(connection.failure);
                continue;
            }
        }
        switch (deliver(*peer)) {
        case Outcome::Taken: taken(name, *peer); break;
        case Outcome::Gone: gone.push_back(name); break;
        case Outcome::Full:
            if (peer->idleWaits >= kIdleWaitsBeforeHung) miss(*peer, report.dropped);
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
            case Outcome::Taken: taken(name, *peer); break;
            case Outcome::Gone: gone.push_back(name); break;
            case Outcome::Full: still.push_back(waiting[i]); break;
            }
        }
        waiting = std::move(still);
    }
    for (auto& entry : waiting) {
        ++entry.second->idleWaits;
        miss(*entry.second, report.dropped);
    }

    for (const auto& name : gone) {
        folder.remove(name);
        peers.erase(name);
    }
    return report;
}

}  // namespace tolvar::channel
