#include "channel/mqtt/mqtt_session.h"

#include <mosquitto.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <cstring>
#include <stdexcept>

#include "channel/mqtt/mqtt_client.h"

namespace tolvar::channel {

namespace {
constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;
}  // namespace

// Shared with libmosquitto's network thread through its callbacks.
struct MqttSession::State {
    mosquitto* mosq = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<int> connack;
    std::string lastError;
    std::set<int> acknowledged;
    std::string topic;
    OnMessage onMessage;

    void notify(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
    template <typename Ready>
    bool waitUntil(std::chrono::milliseconds limit, Ready ready) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, ready);
    }

    static void onConnect(mosquitto* m, void* self, int rc) {
        auto& state = *static_cast<State*>(self);
        std::string topic;
        state.notify([&] {
            state.connack = rc;
            topic = state.topic;
        });
        if (rc == 0 && !topic.empty()) mosquitto_subscribe(m, nullptr, topic.c_str(), kQos);
    }
    static void onPublish(mosquitto*, void* self, int mid) {
        auto& state = *static_cast<State*>(self);
        state.notify([&] { state.acknowledged.insert(mid); });
    }
    static void onSubscribe(mosquitto*, void* self, int mid, int, const int*) {
        auto& state = *static_cast<State*>(self);
        state.notify([&] { state.acknowledged.insert(mid); });
    }
    static void onMessageArrived(mosquitto*, void* self, const mosquitto_message* message) {
        auto& state = *static_cast<State*>(self);
        OnMessage handler;
        {
            std::lock_guard lock(state.mutex);
            handler = state.onMessage;
        }
        if (handler)
            handler(message->topic, std::string(static_cast<const char*>(message->payload),
                                                static_cast<std::size_t>(message->payloadlen)));
    }
    static void onLog(mosquitto*, void* self, int level, const char* text) {
        if (level != MOSQ_LOG_ERR) return;
        auto& state = *static_cast<State*>(self);
        state.notify([&] { state.lastError = text; });
    }
};

MqttSession::MqttSession(const MqttEndpoint& endpoint, const std::string& user, const std::string& password,
                         const std::string& caFile)
    : endpoint_(endpoint), state_(std::make_unique<State>()) {
    initMosquitto();
    state_->mosq = mosquitto_new(nullptr, true, state_.get());
    if (!state_->mosq) throw std::runtime_error("cannot make an MQTT client");
    mosquitto_connect_callback_set(state_->mosq, &State::onConnect);
    mosquitto_publish_callback_set(state_->mosq, &State::onPublish);
    mosquitto_subscribe_callback_set(state_->mosq, &State::onSubscribe);
    mosquitto_message_callback_set(state_->mosq, &State::onMessageArrived);
    mosquitto_log_callback_set(state_->mosq, &State::onLog);
    mosquitto_reconnect_delay_set(state_->mosq, 1, 30, true);
    if (const auto problem = prepareClient(state_->mosq, endpoint, user, password, caFile); !problem.empty()) {
        mosquitto_destroy(state_->mosq);
        throw std::runtime_error("cannot use the broker's TLS settings: " + problem);
    }
}

MqttSession::~MqttSession() {
    mosquitto_disconnect(state_->mosq);
    mosquitto_loop_stop(state_->mosq, true);
    mosquitto_destroy(state_->mosq);
}

void MqttSession::connect(std::chrono::milliseconds limit) {
    const std::string where = endpoint_.host + ":" + std::to_string(endpoint_.port);
    int rc = mosquitto_connect_async(state_->mosq, endpoint_.host.c_str(), endpoint_.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("cannot reach the MQTT broker " + where + ": " +
                                 (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc)) +
                                 (state_->lastError.empty() ? "" : " (" + state_->lastError + ")"));
    rc = mosquitto_loop_start(state_->mosq);
    if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(std::string("cannot start MQTT: ") + mosquitto_strerror(rc));
    // A TLS failure in the handshake is logged, and then only retried: it is the answer.
    if (!state_->waitUntil(limit, [&] { return state_->connack.has_value() || !state_->lastError.empty(); })) {
        throw std::runtime_error("the MQTT broker " + where + " did not answer within " +
                                 std::to_string(limit.count() / 1000) + " s");
    }
    std::lock_guard lock(state_->mutex);
    if (!state_->connack)
        throw std::runtime_error("cannot connect to the MQTT broker " + where + ": " + state_->lastError);
    if (*state_->connack != 0)
        throw std::runtime_error("the MQTT broker " + where + " refused the login: " +
                                 mosquitto_connack_string(*state_->connack));
}

void MqttSession::publish(const std::string& topic, const std::string& payload, std::chrono::milliseconds limit) {
    // Acknowledgements are kept, so one that comes before its number is known still counts.
    int mid = 0;
    const int rc = mosquitto_publish(state_->mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), kQos, false);
    if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(std::string("cannot publish: ") + mosquitto_strerror(rc));
    if (!state_->waitUntil(limit, [&] { return state_->acknowledged.contains(mid); }))
        throw std::runtime_error("the MQTT broker did not acknowledge the message within " +
                                 std::to_string(limit.count() / 1000) + " s");
}

void MqttSession::subscribe(const std::string& topic, OnMessage onMessage, std::chrono::milliseconds limit) {
    int mid = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->topic = topic;
        state_->onMessage = std::move(onMessage);
    }
    const int rc = mosquitto_subscribe(state_->mosq, &mid, topic.c_str(), kQos);
    if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(std::string("cannot subscribe: ") + mosquitto_strerror(rc));
    if (!state_->waitUntil(limit, [&] { return state_->acknowledged.contains(mid); }))
        throw std::runtime_error("the MQTT broker did not acknowledge the subscription within " +
                                 std::to_string(limit.count() / 1000) + " s");
}

}  // namespace tolvar::channel
