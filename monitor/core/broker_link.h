#pragma once
// The engine's link to an MQTT broker, for consoles and tools on other
// machines: it publishes the engine's state and notices, and takes the
// heartbeats sent to <prefix>/<machine>/<id>/alive (never a retained one,
// which the broker replays at every subscribe).
//
// Driven from the owner's poll loop: the owner polls pollEntry(), calls
// service() with what poll said and whenever nextDeadline() comes, and
// everything (callbacks included) happens on its thread. What may wait (the
// name lookup, the TCP connect, the CA file) runs on a short-lived thread
// while the loop only keeps the latest state, so a broker that is down,
// slow or silent never holds up the loop: what cannot go out now is
// dropped, except the latest state, which goes out again at each
// (re)connect and when a watcher asks for it on <prefix>/<machine>/rebirth
// (after a random moment, at most once every few seconds). The state is
// retained where the broker keeps retained messages, and the last will marks
// the engine gone when it ends without saying so.
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "channel/engine_status.h"
#include "channel/mqtt/broker_url.h"
#include "monitor/core/engine_settings.h"
#include "monitor/core/watcher.h"

namespace tolvar::monitor {

using channel::MqttEndpoint;
using channel::parseMqttUrl;

// The phase as the engine's state names it.
channel::EngineRunState runStateOf(WatchPhase phase);

inline constexpr const char* kGoneJson = R"({"state":"gone"})";

class BrokerLink {
public:
    using Log = std::function<void(const std::string& text, bool error)>;
    // A message sent on the alive topic (retained ones are dropped and journaled), as it came; runs in service().
    using OnAlive = std::function<void(std::string payload)>;

    // Starts connecting; nullptr (with a journal line) when the settings do
    // not allow publishing (bad URL, topic, password or CA file). Never waits
    // for the broker, its name or a file that is not a regular one.
    // Subscribes to the alive topic when onAlive is given. willJson is the
    // retained state the broker publishes when the connection is lost without
    // a stop (a killed engine): the engine's names and "gone".
    static std::unique_ptr<BrokerLink> start(const Broker& settings, const std::string& notifyId, Log log,
                                             OnAlive onAlive, TimePoint now, const std::string& willJson = kGoneJson);
    // Without stop(): the connection is dropped, and the broker sends the last will.
    // A connect under way is waited for a moment, then left to its thread.
    ~BrokerLink();
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    // What to poll: the connection, or while one is being made, the descriptor that tells its end.
    pollfd pollEntry() const;
    // Reads, writes, keeps the connection alive and connects again, as revents (of pollEntry()) and now allow.
    void service(short revents, TimePoint now);
    // When service() is due although nothing is ready.
    std::optional<TimePoint> nextDeadline() const;

    // Retained on <prefix>/<machine>/<id>/state; kept for the next connect when the broker is away.
    void publishState(const std::string& json);
    // On <prefix>/<machine>/<id>/notice; dropped when the broker is away.
    void publishNotice(const std::string& json);
    // The final state, waited for at most `limit` (the only wait, with a connect
    // under way's end in the destructor), then a clean disconnect (no will).
    void stop(const std::string& finalStateJson, std::chrono::milliseconds limit = std::chrono::milliseconds(500));

    std::string stateTopic() const { return base_ + "/state"; }
    std::string noticeTopic() const { return base_ + "/notice"; }
    std::string aliveTopic() const { return base_ + "/alive"; }

    struct Client;
    struct Attempt;

private:
    BrokerLink(std::string base, std::string rebirthTopic, std::shared_ptr<Client> client);
    // Whether the connect under way ended within limit; the client is then the loop's again.
    bool awaitAttempt(std::chrono::milliseconds limit);
    static void keepForever(std::shared_ptr<Client> client);
    void connect(TimePoint now);
    void adopt(TimePoint now);
    void lost(TimePoint now);
    // Publishes the latest state again when a watcher asked and its moment came.
    void answerRebirth(TimePoint now);

    const std::string base_;
    std::shared_ptr<Client> client_;   // shared with a connect under way, which may outlive the link
    std::shared_ptr<Attempt> attempt_;  // the connect under way, if any
    std::optional<TimePoint> retryAt_;  // the next connect, after a failed or lost one
    std::chrono::seconds retryDelay_;
    TimePoint nextMisc_{};
    std::optional<TimePoint> rebirthAt_;    // the answer to a watcher's request, when asked
    std::optional<TimePoint> lastRebirth_;  // the last answer
    std::minstd_rand jitter_;
};

}  // namespace tolvar::monitor
