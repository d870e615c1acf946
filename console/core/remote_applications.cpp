#include "console/core/remote_applications.h"

#include <algorithm>

namespace tolvar::console {

RemoteApplications::RemoteApplications(std::vector<RemoteServer> servers) {
    for (RemoteServer& server : servers) servers_.push_back({std::move(server), {}, {}, {}});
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

void RemoteApplications::setProblem(std::size_t server, std::string problem) {
    if (server < servers_.size()) servers_[server].problem = std::move(problem);
}

std::vector<RemoteApplication> RemoteApplications::rows() const {
    std::vector<RemoteApplication> rows;
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        const Server& server = servers_[i];
        const bool known = server.problem.empty() && server.link.state == channel::BrokerLinkState::Connected;
        if (server.states.empty())
            rows.push_back({i, server.settings.machine, {}, std::nullopt, known, server.link, server.problem});
        for (const auto& [id, state] : server.states)
            rows.push_back({i, server.settings.machine, id, state, known, server.link, server.problem});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const RemoteApplication& a, const RemoteApplication& b) {
        return std::tie(a.machine, a.notifyId) < std::tie(b.machine, b.notifyId);
    });
    return rows;
}

bool RemoteApplications::remove(std::size_t server, const std::string& notifyId) {
    return server < servers_.size() && servers_[server].states.erase(notifyId) > 0;
}

std::string RemoteApplications::stateTopic(std::size_t server, const std::string& notifyId) const {
    const RemoteServer& settings = servers_.at(server).settings;
    return settings.prefix + "/" + settings.machine + "/" + notifyId + "/state";
}

std::map<std::string, std::string> RemoteApplications::goneStates() const {
    std::map<std::string, std::string> gone;
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        for (const auto& [id, state] : servers_[i].states) {
            if (state.state != channel::EngineRunState::Gone) continue;
            gone[stateTopic(i, id)] = channel::engineStateJson(state, state.time.value_or(std::chrono::system_clock::now()));
        }
    }
    return gone;
}

std::string remoteStateText(const RemoteApplication& row) {
    using channel::BrokerLinkState;
    if (!row.problem.empty()) return "不明 (設定ｴﾗｰ)";
    if (!row.known) {
        switch (row.link.state) {
            case BrokerLinkState::Connecting: return "不明 (接続中)";
            case BrokerLinkState::RefusedLogin: return "不明 (ﾛｸﾞｲﾝ拒否)";
            case BrokerLinkState::CertificateNotVerified: return "不明 (証明書ｴﾗｰ)";
            case BrokerLinkState::Connected:
            case BrokerLinkState::Lost: return "不明 (切断)";
        }
    }
    if (!row.state) return "ｱﾌﾟﾘｹｰｼｮﾝなし";
    return channel::runStateText(row.state->state);
}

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
