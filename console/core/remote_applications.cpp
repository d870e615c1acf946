#include "console/core/remote_applications.h"

#include <algorithm>

namespace tolvar::console {

RemoteApplications::RemoteApplications(std::vector<RemoteServer> servers) {
    for (RemoteServer& server : servers) servers_.push_back({std::move(server), {}, {}});
}

bool RemoteApplications::apply(std::size_t server, const channel::BrokerMessage& message) {
    if (server >= servers_.size()) return false;
    Server& entry = servers_[server];
    const std::string head = entry.settings.prefix + "/" + entry.settings.machine + "/";
    const std::string tail = "/state";
    const std::string& topic = message.topic;
    if (topic.size() <= head.size() + tail.size() || !topic.starts_with(head) || !topic.ends_with(tail)) return false;
    const std::string id = topic.substr(head.size(), topic.size() - head.size() - tail.size());
    if (id.find('/') != std::string::npos) return false;
    if (message.payload.empty()) return entry.states.erase(id) > 0;
    auto state = channel::parseEngineStateJson(message.payload);
    if (!state) return false;
    // The last will carries the state alone; the rest of what was known stays.
    if (state->state == channel::EngineRunState::Gone) {
        if (auto known = entry.states.find(id); known != entry.states.end()) {
            channel::EngineState gone = known->second;
            gone.state = channel::EngineRunState::Gone;
            state = gone;
        }
    }
    auto& kept = entry.states[id];
    if (kept == *state) return false;
    kept = std::move(*state);
    return true;
}

bool RemoteApplications::setLink(std::size_t server, const channel::BrokerLink& link) {
    if (server >= servers_.size() || servers_[server].link == link) return false;
    servers_[server].link = link;
    return true;
}

std::vector<RemoteApplication> RemoteApplications::rows() const {
    std::vector<RemoteApplication> rows;
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        const Server& server = servers_[i];
        const bool known = server.link.state == channel::BrokerLinkState::Connected;
        if (server.states.empty()) rows.push_back({i, server.settings.machine, {}, std::nullopt, known, server.link});
        for (const auto& [id, state] : server.states) rows.push_back({i, server.settings.machine, id, state, known, server.link});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const RemoteApplication& a, const RemoteApplication& b) {
        return std::tie(a.machine, a.notifyId) < std::tie(b.machine, b.notifyId);
    });
    return rows;
}

}  // namespace tolvar::console
