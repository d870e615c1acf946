#pragma once
// The applications of the watched servers, as their engines' retained state
// messages tell them: one row per machine and notification identifier,
// sorted by machine, then identifier (two entries of one machine each keep
// their rows together, in the list's order). While a server's broker cannot be
// reached its rows are unknown (the last state is kept, but it may be old);
// a server that has told nothing yet shows as one row of its own.
// The rows are kept sorted as they change, and each change is kept for the
// view, so that a state of one of many thousand rows costs one row, not all.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "channel/engine_status.h"
#include "channel/mqtt/broker_watch.h"
#include "channel/mqtt/remote_servers.h"

namespace tolvar::console {

struct RemoteApplication {
    std::size_t server = 0;  // index in the list of servers
    std::string machine;
    std::string notifyId;    // empty on a server's own row
    std::optional<channel::EngineStatus> state;  // nullopt until it said something
    bool known = false;      // the broker can be reached: the state is current
    channel::BrokerLink link;
    std::string problem;     // why the server is not watched at all (its settings), empty when it is
    bool operator==(const RemoteApplication&) const = default;
};

// A change of the rows, in the order they came: at is the row's place at the
// time of the change, among the rows as they were after the changes before it.
struct RemoteRowChange {
    enum class Kind { Insert, Update, Remove };
    Kind kind = Kind::Update;
    std::size_t at = 0;
    RemoteApplication row;  // as it is now; empty for Remove
    bool operator==(const RemoteRowChange&) const = default;
};

class RemoteApplications {
public:
    explicit RemoteApplications(std::vector<settings::Broker> servers = {});

    // True when the rows changed. Anything but a state message of the
    // server's machine is left alone; an empty one (a retained message
    // cleared) removes its row. A last will says no time: the engine is gone
    // since the will was seen (`seen`), not since its last state.
    bool apply(std::size_t server, const channel::BrokerMessage& message,
               std::chrono::system_clock::time_point seen = std::chrono::system_clock::now());
    bool setLink(std::size_t server, const channel::BrokerLink& link);
    // The server cannot be watched: its entry or its password file is unusable.
    void setProblem(std::size_t server, std::string problem);

    std::vector<RemoteApplication> rows() const;
    std::size_t rowCount() const { return rows_.size(); }
    // The changes of the rows since the last call (none for those made by the constructor).
    std::vector<RemoteRowChange> takeChanges();

    // An engine that is gone (its will came) keeps its row, also after the
    // broker forgot the will (restarted without persistence), until the
    // administrator removes it. False when there was no such row.
    bool remove(std::size_t server, const std::string& notifyId);
    // The state topic and the state (as its JSON) of every gone row, to be
    // kept while the console is closed and handed to apply at its next start.
    std::map<std::string, std::string> goneStates() const;
    // Changes whenever a gone row comes, changes or goes: goneStates is
    // worth asking for again only then.
    std::uint64_t goneRevision() const { return goneRevision_; }
    // A row's state topic, as apply reads it.
    std::string stateTopic(std::size_t server, const std::string& notifyId) const;

private:
    struct Server {
        settings::Broker settings;
        channel::BrokerLink link;
        std::string problem;
        std::map<std::string, channel::EngineStatus> states;  // by notification identifier
    };
    // Rows are sorted by machine, server, then identifier: a server's rows stay together.
    using RowKey = std::tuple<const std::string&, std::size_t, const std::string&>;
    static RowKey keyOf(const RemoteApplication& row) { return {row.machine, row.server, row.notifyId}; }
    RemoteApplication rowOf(std::size_t server, const std::string& notifyId) const;
    // Brings the server's row of notifyId (and its own row) in line with what it knows.
    void syncRow(std::size_t server, const std::string& notifyId);
    void place(std::size_t server, const std::string& notifyId, bool wanted);
    // After a change of the link or the problem, which every row of the server shows.
    void syncServer(std::size_t server);

    std::vector<Server> servers_;
    // Pointers, so that a row inserted among thousands moves pointers, not rows.
    std::vector<std::unique_ptr<RemoteApplication>> rows_;
    std::vector<RemoteRowChange> changes_;
    std::uint64_t goneRevision_ = 0;
};

// The state column's text of a row, in the console's words.
std::string remoteStateText(const RemoteApplication& row);
// A sentence on the link for the administrator, with the broker's reason.
std::string brokerLinkText(const channel::BrokerLink& link);

}  // namespace tolvar::console
