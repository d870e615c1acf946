#pragma once
// A subscriber for a program with an event loop: libmosquitto talks to the
// broker on a thread of its own and reconnects by itself, subscribing its
// topic filters again on each connect. What arrives waits in a bounded queue;
// an eventfd becomes readable whenever a message or a change of the link is
// waiting, so the owner watches it with its loop and never blocks on the
// network.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "channel/mqtt/broker_url.h"

namespace tolvar::channel {

enum class BrokerLinkState {
    Connecting,              // not yet connected, or trying again
    Connected,               // connected and the topics subscribed
    RefusedLogin,            // the broker refused the login
    CertificateNotVerified,  // the broker's certificate does not verify or names another host
    Lost,                    // the connection broke or could not be made; tried again
};

struct BrokerLink {
    BrokerLinkState state = BrokerLinkState::Connecting;
    std::string reason;  // the broker's or the library's words, empty when connected
    bool operator==(const BrokerLink&) const = default;
};

struct BrokerMessage {
    std::string topic, payload;
    bool retained = false;
    bool operator==(const BrokerMessage&) const = default;
};

struct BrokerWatchSettings {
    MqttEndpoint endpoint;
    std::string user, password, caFile;  // no login when user is empty
    std::vector<std::string> topics;     // filters, QoS 1
    // Where the engines are asked for their states again, once the topics
    // are subscribed at each connect (channel/mqtt/rebirth.h).
    std::vector<std::string> rebirthTopics = {};
    std::size_t queueLimit = 10000;      // beyond it the oldest messages are dropped
};

class BrokerWatch {
public:
    // Starts connecting without waiting. Throws std::runtime_error when the
    // settings cannot be used (a login over mqtt:// to another machine, a
    // CA file libmosquitto refuses).
    explicit BrokerWatch(BrokerWatchSettings settings);
    ~BrokerWatch();
    BrokerWatch(const BrokerWatch&) = delete;
    BrokerWatch& operator=(const BrokerWatch&) = delete;

    // Readable while messages or a change of the link wait; take() empties it.
    int fd() const;
    // The messages since the last call, oldest first.
    std::vector<BrokerMessage> take();
    BrokerLink link() const;
    // Messages dropped because the queue was full, since the start.
    std::size_t dropped() const;
    // Clears the retained message of topic for every subscriber (an empty
    // retained message, QoS 1) without waiting: the network thread sends it.
    // False when it cannot be handed on now (not connected). The broker's
    // access rules may still drop it.
    bool clearRetained(const std::string& topic);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tolvar::channel
