#pragma once
// The engine's state and notices on an MQTT broker, for consoles and tools on
// other machines. libmosquitto does the talking on a network thread of its
// own and reconnects by itself, so a broker that is down or slow never holds
// up the caller: what cannot go out now is dropped, except the latest state,
// which goes out again at each (re)connect. The state is retained and the
// last will marks the engine gone when it ends without saying so. It also
// takes the heartbeats sent to <prefix>/<machine>/<id>/alive, but never a
// retained one, which the broker replays at every subscribe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel/engine_state.h"
#include "channel/mqtt/broker_url.h"
#include "monitor/core/engine_settings.h"
#include "monitor/core/watcher.h"

namespace tolvar::monitor {

using channel::MqttEndpoint;
using channel::parseMqttUrl;

// The phase as the engine's state names it.
channel::EngineRunState runStateOf(WatchPhase phase);

inline constexpr const char* kGoneJson = R"({"state":"gone"})";

class MqttPublisher {
public:
    using Log = std::function<void(const std::string& text, bool error)>;
    // A message sent on the alive topic (retained ones are dropped and journaled), as it came; runs on
    // libmosquitto's thread.
    using OnAlive = std::function<void(std::string payload)>;

    // Starts connecting; nullptr (with a journal line) when the settings do
    // not allow publishing (bad URL, topic or password file). Never waits for
    // the broker. Subscribes to the alive topic when onAlive is given.
    static std::unique_ptr<MqttPublisher> start(const MqttSettings& settings, const std::string& notifyId, Log log,
                                                OnAlive onAlive = {});
    // Without stop(): the connection is dropped, and the broker sends the last will.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Retained on <prefix>/<machine>/<id>/state; kept for the next connect when the broker is away.
    void publishState(const std::string& json);
    // On <prefix>/<machine>/<id>/notice; dropped when the broker is away.
    void publishNotice(const std::string& json);
    // The final state, waited for at most `limit`, then a clean disconnect (no will).
    void stop(const std::string& finalStateJson, std::chrono::milliseconds limit = std::chrono::milliseconds(500));

    std::string stateTopic() const { return base_ + "/state"; }
    std::string noticeTopic() const { return base_ + "/notice"; }
    std::string aliveTopic() const { return base_ + "/alive"; }

    struct Client;

private:
    MqttPublisher(std::string base, Log log);

    const std::string base_;
    std::unique_ptr<Client> client_;
};

}  // namespace tolvar::monitor
