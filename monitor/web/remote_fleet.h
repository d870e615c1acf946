#pragma once
// The other machines' applications, as their engines' retained state
// messages tell them through the brokers of the machine's servers list: one
// row per machine and notification identifier. Each row remembers the
// version that last changed it, so that a live page is sent only what
// changed; a snapshot shares the rows that did not change with the one before.
// Their engines' notices, where they are followed, are kept as the last lines
// of each machine, in the form of the local journal's lines.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/engine_status.h"
#include "channel/mqtt/broker_watch.h"
#include "channel/mqtt/remote_servers.h"
#include "monitor/web/journal_tail.h"

namespace tolvar::web {

struct RemoteApp {
    std::string machine;
    std::string notifyId;
    channel::EngineStatus engine;
    // When its state word began, as far as this server has seen: the time of
    // the first message that said it (Unix seconds).
    std::int64_t since = 0;
    std::uint64_t changed = 0;  // the fleet's version that last changed it
    std::size_t payloadBytes = 0;  // of the message it came from: what it weighs in the fleet's bound
};

// A machine of the list and how its broker is reached.
struct RemoteMachine {
    std::string machine;
    channel::BrokerLink link;
    std::string problem;  // why it is not watched at all (its entry, its password file); empty when it is
    // Its rows are current: watched, and the broker connected.
    bool known() const { return problem.empty() && link.state == channel::BrokerLinkState::Connected; }
    bool operator==(const RemoteMachine&) const = default;
};

// A notice another machine's engine published: its time, whether it told of
// a hang (a coded notice, shown as an error) and its text.
struct RemoteNotice {
    std::string machine;
    std::string notifyId;
    JournalLine line;
    bool operator==(const RemoteNotice&) const = default;
};

// Of each machine, the newest kept; the older go.
inline constexpr std::size_t kRemoteNoticesKept = 50;
// A notice is one channel datagram (at most 8 KiB) in JSON: anything longer
// is not an engine's.
inline constexpr std::size_t kRemoteNoticeLimit = 64 * 1024;

// Whatever may publish on another machine's topics: an engine's state is a
// few hundred bytes, so these bound what a hostile publisher can make the
// server keep and every page carry. A state beyond them is refused.
inline constexpr std::size_t kRemoteStateLimit = 64 * 1024;
inline constexpr std::size_t kRemoteRowsPerMachine = 1000;
inline constexpr std::size_t kRemoteRowsInAll = 10000;
inline constexpr std::size_t kRemoteStateBytesInAll = 16 * 1024 * 1024;

struct FleetSnapshot {
    std::uint64_t version = 0;
    // The version that last added or removed a row or changed a machine's link.
    std::uint64_t layout = 0;
    std::vector<RemoteMachine> machines;                // sorted by name
    std::vector<std::shared_ptr<const RemoteApp>> apps;  // sorted by machine, then identifier
    // By machine, oldest first; only machines that sent some. They may name
    // recipients or servers: shown only to a user who logged in.
    std::map<std::string, std::shared_ptr<const std::vector<RemoteNotice>>> notices;
};

class RemoteFleet {
public:
    // The machines of the list, each once (a later entry of the same machine
    // is left out), and not localMachine, whose rows come from this
    // machine's own files.
    RemoteFleet(std::vector<settings::Broker> servers, const std::string& localMachine);

    const std::vector<settings::Broker>& servers() const { return servers_; }

    // A message of a state or notice topic of one of the machines; anything
    // else is left alone. An empty payload (a retained state cleared)
    // removes the row. now: Unix seconds, for a state that carries no time.
    // A notice is kept when its engine wrote it as it writes its journal
    // (its identifier, a time) and it is not retained (a replay at each
    // connect). A state beyond the bounds above is refused and counted.
    // True when a row or the notices changed.
    bool apply(const channel::BrokerMessage& message, std::int64_t now);
    // The link of every machine of the server (by index in servers()).
    bool setLink(std::size_t server, const channel::BrokerLink& link);
    void setProblem(std::size_t server, std::string problem);

    // States refused for the bounds since the start.
    std::size_t refused() const { return refused_; }
    // Grows with each change.
    std::uint64_t version() const { return version_; }
    // Shares the unchanged rows with the snapshots before it.
    FleetSnapshot snapshot() const;

private:
    using Key = std::pair<std::string, std::string>;  // machine, notification identifier
    void touchLayout();
    // The server and identifier of <prefix>/<machine>/<id><tail>; nullopt for another topic.
    std::optional<std::pair<std::size_t, std::string>> topicOf(const std::string& topic, std::string_view tail) const;
    bool applyState(const channel::BrokerMessage& message, std::size_t server, std::string notifyId, std::int64_t now);
    bool applyNotice(const channel::BrokerMessage& message, std::size_t server, std::string notifyId);

    std::vector<settings::Broker> servers_;
    std::vector<RemoteMachine> machines_;  // by index of servers_
    std::map<std::string, std::size_t> byTopicHead_;  // "<prefix>/<machine>/": server index
    std::map<Key, std::shared_ptr<const RemoteApp>> apps_;
    std::vector<std::shared_ptr<const std::vector<RemoteNotice>>> notices_;  // by index of servers_; none yet: null
    std::map<std::string, std::size_t> rowsOf_;  // machine: its rows
    std::size_t stateBytes_ = 0;                 // the payloads of every row
    std::size_t refused_ = 0;
    std::uint64_t version_ = 1;
    std::uint64_t layout_ = 1;
};

// The state column's words for a row, the console's words for an unknown one.
std::string remoteStateText(const RemoteApp& app, const RemoteMachine& machine);

}  // namespace tolvar::web
