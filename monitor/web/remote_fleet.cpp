/*
 * Keeps the other machines' rows and notices as broker messages arrive. apply sends a topic
 * through topicOf to find its server index and identifier. applyState then replaces, removes or
 * refuses a row, and applyNotice appends to that machine's kept lines; setLink and setProblem
 * record how each machine is reached. Every change raises version_, and touchLayout also moves
 * layout_ for changes that add or remove a row or alter a machine. Stored rows and notice lists
 * are const and replaced whole, so snapshot can share their pointers.
 */
#include "monitor/web/remote_fleet.h"

#include <algorithm>
#include <chrono>

#include "channel/mqtt/notice_json.h"

namespace tolvar::web {

// servers_, machines_ and notices_ grow together, so servers_.size() before the push is the index
// all three share. An entry for the local machine, or for a machine already taken, is skipped
// whatever its prefix.
RemoteFleet::RemoteFleet(std::vector<settings::Broker> servers, const std::string& localMachine) {
    for (settings::Broker& server : servers) {
        const auto sameMachine = [&](const RemoteMachine& known) { return known.machine == server.machine; };
        if (server.machine == localMachine || std::any_of(machines_.begin(), machines_.end(), sameMachine)) continue;
        byTopicHead_.emplace(server.prefix + "/" + server.machine + "/", servers_.size());
        machines_.push_back({server.machine, {}, {}});
        notices_.emplace_back();
        servers_.push_back(std::move(server));
    }
}

void RemoteFleet::touchLayout() { layout_ = version_; }

std::optional<std::pair<std::size_t, std::string>> RemoteFleet::topicOf(const std::string& topic,
                                                                         std::string_view tail) const {
    if (!topic.ends_with(tail)) return std::nullopt;
    // <prefix>/<machine>/<id><tail>: the head is all but the last two levels.
    const std::size_t idEnd = topic.size() - tail.size();
    // Example: tv/m1/42/state with tail /state gives idEnd 8 and idStart 5, so the head is tv/m1/
    // and the identifier is 42. A topic that is the tail alone would make idEnd - 1 wrap, and
    // tv/m1//state has an empty identifier.
    if (idEnd == 0) return std::nullopt;
    const std::size_t idStart = topic.rfind('/', idEnd - 1);
    if (idStart == std::string::npos || idStart + 1 >= idEnd) return std::nullopt;
    const auto server = byTopicHead_.find(topic.substr(0, idStart + 1));
    if (server == byTopicHead_.end()) return std::nullopt;
    return std::pair{server->second, topic.substr(idStart + 1, idEnd - idStart - 1)};
}

bool RemoteFleet::apply(const channel::BrokerMessage& message, std::int64_t now) {
    if (auto state = topicOf(message.topic, "/state")) return applyState(message, state->first, std::move(state->second), now);
    if (auto notice = topicOf(message.topic, "/notice")) return applyNotice(message, notice->first, std::move(notice->second));
    return false;
}

bool RemoteFleet::applyNotice(const channel::BrokerMessage& message, std::size_t server, std::string notifyId) {
    // Retained notices are replays, and oversized payloads are not an engine's. A notice whose b
    // differs from the topic's identifier is dropped too.
    if (message.retained || message.payload.size() > kRemoteNoticeLimit) return false;
    const auto notice = channel::parseNoticeJson(message.payload);
    if (!notice || notice->b != notifyId) return false;
    // The engine's time is the journal's, "yyyy/mm/dd hh:mm:ss": a notice without one is nobody's line.
    JournalLine line{notice->a.size() == 19 ? notice->a : std::string(), notice->code.has_value(), notice->c};
    if (!isShownJournalLine(line)) return false;
    const auto& kept = notices_[server];
    // Copy on write: the list is rebuilt from the kept one, so a snapshot holding the old pointer
    // sees it unchanged. With 50 kept, the erase leaves the newest 49 and the push brings the list
    // back to 50.
    auto next = kept ? std::make_shared<std::vector<RemoteNotice>>(*kept) : std::make_shared<std::vector<RemoteNotice>>();
    if (next->size() >= kRemoteNoticesKept) next->erase(next->begin(), next->end() - static_cast<std::ptrdiff_t>(kRemoteNoticesKept - 1));
    next->push_back({servers_[server].machine, std::move(notifyId), std::move(line)});
    notices_[server] = std::move(next);
    ++version_;
    return true;
}

bool RemoteFleet::applyState(const channel::BrokerMessage& message, std::size_t server, std::string notifyId,
                             std::int64_t now) {
    Key key{servers_[server].machine, std::move(notifyId)};
    const auto found = apps_.find(key);
    // An empty payload removes the row. The machine's count is erased at zero, so rowsOf_ holds
    // only machines with rows. Removing an unknown row changes nothing.
    if (message.payload.empty()) {
        if (found == apps_.end()) return false;
        stateBytes_ -= found->second->payloadBytes;
        if (--rowsOf_[key.first] == 0) rowsOf_.erase(key.first);
        apps_.erase(found);
        ++version_;
        touchLayout();
        return true;
    }
    const std::size_t bytesBefore = found != apps_.end() ? found->second->payloadBytes : 0;
    const bool newRow = found == apps_.end();
    const auto rows = rowsOf_.find(key.first);
    // The total is checked as it would stand after the swap, with the old row's bytes given back.
    // The row counts bind only a new row. Only these refusals are counted; a payload that fails to
    // parse is dropped uncounted.
    if (message.payload.size() > kRemoteStateLimit ||
        stateBytes_ - bytesBefore + message.payload.size() > kRemoteStateBytesInAll ||
        (newRow && (apps_.size() >= kRemoteRowsInAll ||
                    (rows != rowsOf_.end() && rows->second >= kRemoteRowsPerMachine)))) {
        ++refused_;
        return false;
    }
    auto state = channel::parseEngineStatusJson(message.payload);
    if (!state) return false;
    // A will carries no time: it is as of its coming.
    const std::int64_t said =
        state->time ? std::chrono::duration_cast<std::chrono::seconds>(state->time->time_since_epoch()).count() : now;
    std::size_t weight = message.payload.size();
    // The last will carries the state and the names alone; the rest of what was known stays.
    if (state->state == channel::EngineRunState::Gone && found != apps_.end()) {
        weight = std::max(weight, bytesBefore);
        channel::EngineStatus gone = found->second->engine;
        gone.state = channel::EngineRunState::Gone;
        gone.time = state->time;
        state = std::move(gone);
    }
    // since starts at the message's time, or now. It carries over from the earlier row while the
    // state word stays the same, and an engine's own since overrides both except on Gone.
    auto row = std::make_shared<RemoteApp>(
        RemoteApp{key.first, key.second, std::move(*state), said, 0, weight});
    if (found != apps_.end()) {
        const RemoteApp& before = *found->second;
        if (before.engine == row->engine) return false;
        if (before.engine.state == row->engine.state) row->since = before.since;
    }
    // A will carries no since: the engine is gone from when it was seen.
    if (row->engine.since && row->engine.state != channel::EngineRunState::Gone)
        row->since = std::chrono::duration_cast<std::chrono::seconds>(row->engine.since->time_since_epoch()).count();
    row->changed = ++version_;
    stateBytes_ = stateBytes_ - bytesBefore + row->payloadBytes;
    if (newRow) {
        ++rowsOf_[key.first];
        apps_.emplace(std::move(key), std::move(row));
        touchLayout();
    } else {
        found->second = std::move(row);
    }
    return true;
}

bool RemoteFleet::setLink(std::size_t server, const channel::BrokerLink& link) {
    if (server >= machines_.size() || machines_[server].link == link) return false;
    machines_[server].link = link;
    ++version_;
    touchLayout();
    return true;
}

void RemoteFleet::setProblem(std::size_t server, std::string problem) {
    if (server >= machines_.size() || machines_[server].problem == problem) return;
    machines_[server].problem = std::move(problem);
    ++version_;
    touchLayout();
}

FleetSnapshot RemoteFleet::snapshot() const {
    FleetSnapshot snapshot{version_, layout_, machines_, {}, {}};
    // Only the copy is sorted; machines_ keeps server-index order, which every index lookup relies
    // on. apps_ is keyed by machine, then identifier, so iterating it already yields the promised
    // order.
    std::sort(snapshot.machines.begin(), snapshot.machines.end(),
              [](const RemoteMachine& a, const RemoteMachine& b) { return a.machine < b.machine; });
    snapshot.apps.reserve(apps_.size());
    for (const auto& [key, app] : apps_) snapshot.apps.push_back(app);
    for (std::size_t i = 0; i < servers_.size(); ++i)
        if (notices_[i]) snapshot.notices.emplace(servers_[i].machine, notices_[i]);
    return snapshot;
}

std::string remoteStateText(const RemoteApp& app, const RemoteMachine& machine) {
    using channel::BrokerLinkState;
    using channel::UnknownCause;
    // A problem wins over any link state. Only a connected link shows the engine's own state;
    // every other link state names why the row is unknown.
    if (!machine.problem.empty()) return channel::unknownStateText(UnknownCause::Settings);
    switch (machine.link.state) {
        case BrokerLinkState::Connected: return channel::runStateText(app.engine.state);
        case BrokerLinkState::Connecting: return channel::unknownStateText(UnknownCause::Connecting);
        case BrokerLinkState::RefusedLogin: return channel::unknownStateText(UnknownCause::RefusedLogin);
        case BrokerLinkState::CertificateNotVerified: return channel::unknownStateText(UnknownCause::CertificateNotVerified);
        case BrokerLinkState::Lost: return channel::unknownStateText(UnknownCause::Lost);
    }
    return {};
}

}  // namespace tolvar::web
