#include "channel/mqtt/broker_url.h"

namespace tolvar::channel {

namespace {

std::optional<std::string> percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = hex(text[i + 1]), low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<BrokerUrl> parseBrokerUrl(const std::string& url) {
    BrokerUrl result;
    MqttEndpoint& endpoint = result.endpoint;
    std::string rest;
    if (url.starts_with("mqtt://")) {
        rest = url.substr(7);
        endpoint.port = 1883;
    } else if (url.starts_with("mqtts://")) {
        rest = url.substr(8);
        endpoint.tls = true;
        endpoint.port = 8883;
    } else {
        return std::nullopt;
    }
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        const std::string login = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const auto colon = login.find(':');
        result.user = percentDecoded(login.substr(0, colon));
        if (!result.user || result.user->empty()) return std::nullopt;
        if (colon != std::string::npos) {
            result.password = percentDecoded(login.substr(colon + 1));
            if (!result.password) return std::nullopt;
        }
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string portText;
    if (rest.starts_with("[")) {  // [::1]:1883
        const auto close = rest.find(']');
        if (close == std::string::npos) return std::nullopt;
        endpoint.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') return std::nullopt;
            portText = rest.substr(close + 2);
        }
    } else {
        const auto colon = rest.find(':');
        endpoint.host = rest.substr(0, colon);
        if (colon != std::string::npos) portText = rest.substr(colon + 1);
    }
    if (endpoint.host.empty() || endpoint.host.find_first_of("/@?# ") != std::string::npos) return std::nullopt;
    if (!portText.empty() || rest.ends_with(":")) {
        if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        endpoint.port = std::stoi(portText);
        if (endpoint.port < 1 || endpoint.port > 65535) return std::nullopt;
    }
    return result;
}

std::optional<MqttEndpoint> parseMqttUrl(const std::string& url) {
    const auto parsed = parseBrokerUrl(url);
    if (!parsed || parsed->user) return std::nullopt;
    return parsed->endpoint;
}

}  // namespace tolvar::channel
