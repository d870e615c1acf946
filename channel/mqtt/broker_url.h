#pragma once
// Where an MQTT broker is, as its URL says: mqtt://host[:port] (1883) or
// mqtts://host[:port] (8883), for a tool also with a login in the user part.
#include <optional>
#include <string>

namespace tolvar::channel {

struct MqttEndpoint {
    bool tls = false;
    std::string host;
    int port = 0;
    bool operator==(const MqttEndpoint&) const = default;
};

// nullopt for anything else, also for a URL with a login.
std::optional<MqttEndpoint> parseMqttUrl(const std::string& url);

struct BrokerUrl {
    MqttEndpoint endpoint;
    std::optional<std::string> user;      // mqtt://user[:password]@host, percent-decoded
    std::optional<std::string> password;
    bool operator==(const BrokerUrl&) const = default;
};

// As parseMqttUrl, with an optional user[:password]@ before the host.
std::optional<BrokerUrl> parseBrokerUrl(const std::string& url);

}  // namespace tolvar::channel
