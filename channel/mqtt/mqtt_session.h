#pragma once
// A tool's connection to an MQTT broker: each step waits for the broker's
// answer, up to a limit, and throws a std::runtime_error saying what went
// wrong (refused login, unreachable broker, no acknowledgement).
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "channel/mqtt/broker_url.h"

namespace tolvar::channel {

class MqttSession {
public:
    using OnMessage = std::function<void(const std::string& topic, const std::string& payload)>;

    MqttSession(const MqttEndpoint& endpoint, const std::string& user, const std::string& password,
                const std::string& caFile = {});
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    void connect(std::chrono::milliseconds limit);
    // QoS 1; returns once the broker acknowledged it.
    void publish(const std::string& topic, const std::string& payload, std::chrono::milliseconds limit);
    // QoS 1, again after each reconnect; onMessage runs on libmosquitto's thread.
    void subscribe(const std::string& topic, OnMessage onMessage, std::chrono::milliseconds limit);

    struct State;

private:
    MqttEndpoint endpoint_;
    std::unique_ptr<State> state_;
};

}  // namespace tolvar::channel
