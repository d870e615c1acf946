/*
 * Keeps per-server state maps and a sorted vector of row pointers in step. Every change to a
 * server's states, link or problem goes through syncRow or syncServer. These rebuild the affected
 * rows with rowOf and let place insert, update or remove them at their sorted positions, logging
 * each as a RemoteRowChange with its index at that moment. apply turns state topics into map
 * entries, and remove drops one entry. goneStates and goneRevision let the caller keep the engines
 * whose last will came.
 */
#include "console/core/remote_applications.h"

#include <algorithm>
#include <utility>

namespace tolvar::console {

// Each server gets its own row through syncRow with an empty id, and then those changes are
// discarded, as takeChanges promises.
RemoteApplications::RemoteApplications(std::vector<settings::Broker> servers) {
    for (settings::Broker& server : servers) servers_.push_back({std::move(server), {}, {}, {}});
    for (std::size_t i = 0; i < servers_.size(); ++i) syncRow(i, {});
    changes_.clear();
}

// A row is known only when the server has no problem and its link is Connected. An empty notifyId
// (the server's own row) never carries a state.
RemoteApplication RemoteApplications::rowOf(std::size_t server, const std::string& notifyId) const {
    const Server& entry = servers_[server];
    const bool known = entry.problem.empty() && entry.link.state == channel::BrokerLinkState::Connected;
    std::optional<channel::EngineStatus> state;
    if (auto found = entry.states.find(notifyId); !notifyId.empty() && found != entry.states.end()) state = found->second;
    return {server, entry.settings.machine, notifyId, std::move(state), known, entry.link, entry.problem};
}

void RemoteApplications::place(std::size_t server, const std::string& notifyId, bool wanted) {
    // The key refers to the machine string in servers_ and to notifyId, so it is valid only within
    // this call.
    const RowKey key{servers_[server].settings.machine, server, notifyId};
    // Binary search by machine, server, then id. The empty id sorts first, so a server's own row
    // leads its rows.
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), key,
                                     [](const auto& row, const RowKey& k) { return keyOf(*row) < k; });
    const std::size_t index = static_cast<std::size_t>(at - rows_.begin());
    const bool there = at != rows_.end() && keyOf(**at) == key;
    const auto gone = [](const RemoteApplication& row) {
        return row.state && row.state->state == channel::EngineRunState::Gone;
    };
    // goneRevision_ rises when a gone row is found at the key, and again when the row placed there
    // is gone, so the caller should treat any rise only as a sign to read goneStates again.
    if (there && gone(**at)) ++goneRevision_;
    if (!wanted) {
        if (!there) return;
        rows_.erase(at);
        // A Remove carries no row; at is the index the row had just before it was erased.
        changes_.push_back({RemoteRowChange::Kind::Remove, index, {}});
        return;
    }
    RemoteApplication row = rowOf(server, notifyId);
    if (gone(row)) ++goneRevision_;
    if (!there) {
        // rows_ gets a copy, and the original is moved into the change record.
        rows_.insert(at, std::make_unique<RemoteApplication>(row));
        changes_.push_back({RemoteRowChange::Kind::Insert, index, std::move(row)});
    } else if (**at != row) {
        **at = row;
        changes_.push_back({RemoteRowChange::Kind::Update, index, std::move(row)});
    }
}

void RemoteApplications::syncRow(std::size_t server, const std::string& notifyId) {
    const auto& states = servers_[server].states;
    // The server's own row exists exactly while its states map is empty: the first state removes
    // it, and removing the last state brings it back.
    place(server, {}, states.empty());
    // The id's row is wanted only while its state is in the map.
    if (!notifyId.empty()) place(server, notifyId, states.contains(notifyId));
}

void RemoteApplications::syncServer(std::size_t server) {
    const std::string ownRow;  // the key holds a reference to it
    const RowKey first{servers_[server].settings.machine, server, ownRow};
    // Starts at the server's own row position and walks forward while the rows belong to this
    // server. The sort by machine and then server keeps them together.
    auto at = std::lower_bound(rows_.begin(), rows_.end(), first,
                               [](const auto& row, const RowKey& k) { return keyOf(*row) < k; });
    for (; at != rows_.end() && (*at)->server == server; ++at) {
        RemoteApplication row = rowOf(server, (*at)->notifyId);
        // Only rows whose derived fields differ are rewritten and recorded.
        if (**at == row) continue;
        **at = row;
        changes_.push_back({RemoteRowChange::Kind::Update, static_cast<std::size_t>(at - rows_.begin()), std::move(row)});
    }
}

// Hands over the log and leaves it empty, so each change is taken once.
std::vector<RemoteRowChange> RemoteApplications::takeChanges() { return std::exchange(changes_, {}); }

bool RemoteApplications::apply(std::size_t server, const channel::BrokerMessage& message,
                               std::chrono::system_clock::time_point seen) {
    if (server >= servers_.size()) return false;
    Server& entry = servers_[server];
    // With prefix "p" and machine "m", the topic "p/m/app1/state" gives id "app1". "p/m//state"
    // fails the size check (10 is not more than 4 + 6), and "p/m/a/b/state" fails the slash check.
    const std::string head = entry.settings.prefix + "/" + entry.settings.machine + "/";
    const std::string tail = "/state";
    const std::string& topic = message.topic;
    if (topic.size() <= head.size() + tail.size() || !topic.starts_with(head) || !topic.ends_with(tail)) return false;
    const std::string id = topic.substr(head.size(), topic.size() - head.size() - tail.size());
    if (id.find('/') != std::string::npos) return false;
    // An empty payload is a cleared retained message: the state is dropped, and the result is
    // false when none was held.
    if (message.payload.empty()) {
        if (entry.states.erase(id) == 0) return false;
        syncRow(server, id);
        return true;
    }
    // A payload that does not parse as engine status JSON is ignored.
    auto state = channel::parseEngineStatusJson(message.payload);
    if (!state) return false;
    // The last will carries the state alone; the rest of what was known stays.
    if (state->state == channel::EngineRunState::Gone) {
        const auto known = entry.states.find(id);
        const bool goneAlready = known != entry.states.end() && known->second.state == channel::EngineRunState::Gone;
        // A will seen again (a reconnect replays it) is of the first time.
        const auto since = state->time ? state->time : goneAlready ? known->second.time : seen;
        // With a prior state, its fields are kept and only the run state, time and since change,
        // so the row still shows what the engine last reported.
        if (known != entry.states.end()) {
            channel::EngineStatus gone = known->second;
            gone.state = channel::EngineRunState::Gone;
            state = gone;
        }
        state->time = since;
        state->since = since;
    }
    // try_emplace adds a new id. For a known id, an equal state returns false and leaves the rows
    // alone.
    const auto [kept, added] = entry.states.try_emplace(id, *state);
    if (!added) {
        if (kept->second == *state) return false;
        kept->second = std::move(*state);
    }
    syncRow(server, id);
    return true;
}

bool RemoteApplications::setLink(std::size_t server, const channel::BrokerLink& link) {
    // An unchanged link returns false and records no changes.
    if (server >= servers_.size() || servers_[server].link == link) return false;
    servers_[server].link = link;
    syncServer(server);
    return true;
}

void RemoteApplications::setProblem(std::size_t server, std::string problem) {
    if (server >= servers_.size()) return;
    servers_[server].problem = std::move(problem);
    // Runs even when the problem is unchanged; syncServer then finds the rows equal and records
    // nothing.
    syncServer(server);
}

std::vector<RemoteApplication> RemoteApplications::rows() const {
    std::vector<RemoteApplication> rows;
    rows.reserve(rows_.size());
    for (const auto& row : rows_) rows.push_back(*row);
    return rows;
}

bool RemoteApplications::remove(std::size_t server, const std::string& notifyId) {
    // A bad server index or an id that has no state returns false with no change. Otherwise
    // syncRow removes the row and, when it was the last one, brings back the server's own row.
    if (server >= servers_.size() || servers_[server].states.erase(notifyId) == 0) return false;
    syncRow(server, notifyId);
    return true;
}

std::string RemoteApplications::stateTopic(std::size_t server, const std::string& notifyId) const {
    // at() throws std::out_of_range for a bad server index, where the other methods return false
    // or do nothing.
    const settings::Broker& settings = servers_.at(server).settings;
    return settings.prefix + "/" + settings.machine + "/" + notifyId + "/state";
}

std::map<std::string, std::string> RemoteApplications::goneStates() const {
    std::map<std::string, std::string> gone;
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        for (const auto& [id, state] : servers_[i].states) {
            if (state.state != channel::EngineRunState::Gone) continue;
            // The key is the same topic apply accepts. A gone state without a time is written with
            // the current time.
            gone[stateTopic(i, id)] = channel::engineStatusJson(state, state.time.value_or(std::chrono::system_clock::now()));
        }
    }
    return gone;
}

std::string remoteStateText(const RemoteApplication& row) {
    using channel::BrokerLinkState;
    using channel::UnknownCause;
    // Checked in order: a settings problem, then a row that is not known (worded by its link's
    // state), then a row without a state.
    if (!row.problem.empty()) return channel::unknownStateText(UnknownCause::Settings);
    if (!row.known) {
        switch (row.link.state) {
            case BrokerLinkState::Connecting: return channel::unknownStateText(UnknownCause::Connecting);
            case BrokerLinkState::RefusedLogin: return channel::unknownStateText(UnknownCause::RefusedLogin);
            case BrokerLinkState::CertificateNotVerified:
                return channel::unknownStateText(UnknownCause::CertificateNotVerified);
            case BrokerLinkState::Connected:
            case BrokerLinkState::Lost: return channel::unknownStateText(UnknownCause::Lost);
        }
    }
    // The server's own row, or an application that has not yet said anything.
    if (!row.state) return "ｱﾌﾟﾘｹｰｼｮﾝなし";
    return channel::runStateText(row.state->state);
}

// Only the three failure states append the broker's reason.
std::string brokerLinkText(const channel::BrokerLink& link) {
    using channel::BrokerLinkState;
    switch (link.state) {
        case BrokerLinkState::Connecting: return "MQTT ﾌﾞﾛｰｶに接続しています";
        case BrokerLinkState::Connected: return "MQTT ﾌﾞﾛｰｶに接続しました";
        case BrokerLinkState::RefusedLogin: return "MQTT ﾌﾞﾛｰｶがﾛｸﾞｲﾝを拒否しました: " + link.reason;
        case BrokerLinkState::CertificateNotVerified: return "MQTT ﾌﾞﾛｰｶの証明書を確認できません: " + link.reason;
        case BrokerLinkState::Lost: return "MQTT ﾌﾞﾛｰｶに接続できません。再接続します: " + link.reason;
    }
    return {};
}

}  // namespace tolvar::console
