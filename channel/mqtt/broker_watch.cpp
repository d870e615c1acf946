#include "channel/mqtt/broker_watch.h"

#include <mosquitto.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "channel/mqtt/mqtt_client.h"
#include "channel/mqtt/rebirth.h"

namespace tolvar::channel {

namespace {
constexpr int kQos = 1;
// A watch subscribes at QoS 0: its session is clean, so QoS 1 would add no
// redelivery, and the broker holds at most about a thousand QoS 1 messages
// in flight to a subscriber, dropping the rest of a large fleet's retained states.
constexpr int kSubscribeQos = 0;
constexpr int kKeepAliveSeconds = 30;
// The connack codes of MQTT 3.1.1 that mean the login: bad user name or password, not authorised.
constexpr int kBadLogin = 4, kNotAuthorised = 5;
}  // namespace

// Shared with libmosquitto's network thread through its callbacks.
struct BrokerWatch::State {
    BrokerWatchSettings settings;
    mosquitto* mosq = nullptr;
    int eventFd = -1;

    mutable std::mutex mutex;
    std::deque<BrokerMessage> queue;
    std::size_t dropped = 0;
    BrokerLink link;
    int subscribeMid = -1;
    bool sessionOpen = false;  // between a connect the broker accepted and its disconnect

    void wake() const {
        const std::uint64_t one = 1;
        // Fails only when the counter is near its end, and then it is readable anyway.
        [[maybe_unused]] const auto written = ::write(eventFd, &one, sizeof one);
    }
    void setLink(BrokerLinkState state, std::string reason) {
        {
            std::lock_guard lock(mutex);
            BrokerLink next{state, std::move(reason)};
            if (link == next) return;
            link = std::move(next);
        }
        wake();
    }
    BrokerLinkState linkState() const {
        std::lock_guard lock(mutex);
        return link.state;
    }

    static void onConnect(mosquitto* m, void* self, int rc) {
        auto& state = *static_cast<State*>(self);
        if (rc != 0) {
            state.setLink(rc == kBadLogin || rc == kNotAuthorised ? BrokerLinkState::RefusedLogin : BrokerLinkState::Lost,
                          mosquitto_connack_string(rc));
            return;
        }
        {
            std::lock_guard lock(state.mutex);
            state.sessionOpen = true;
        }
        // A clean session forgets the subscriptions with the connection.
        std::vector<char*> topics;
        for (auto& topic : state.settings.topics) topics.push_back(topic.data());
        int mid = -1;
        const int sent = mosquitto_subscribe_multiple(m, &mid, static_cast<int>(topics.size()), topics.data(), kSubscribeQos, 0,
                                                      nullptr);
        if (sent != MOSQ_ERR_SUCCESS) {
            state.setLink(BrokerLinkState::Lost, mosquitto_strerror(sent));
            return;
        }
        std::lock_guard lock(state.mutex);
        state.subscribeMid = mid;
    }
    static void onSubscribe(mosquitto* m, void* self, int mid, int, const int*) {
        auto& state = *static_cast<State*>(self);
        {
            std::lock_guard lock(state.mutex);
            if (mid != state.subscribeMid) return;
        }
        // Subscribed first, so that no answer comes before it.
        for (const std::string& topic : state.settings.rebirthTopics)
            mosquitto_publish(m, nullptr, topic.c_str(), static_cast<int>(std::strlen(kRebirthRequest)), kRebirthRequest,
                              kQos, false);
        state.setLink(BrokerLinkState::Connected, {});
    }
    static void onDisconnect(mosquitto*, void* self, int rc) {
        auto& state = *static_cast<State*>(self);
        {
            std::lock_guard lock(state.mutex);
            state.sessionOpen = false;
        }
        // A refusal says more than the disconnect that follows it.
        const BrokerLinkState now = state.linkState();
        if (rc == 0 || now == BrokerLinkState::RefusedLogin || now == BrokerLinkState::CertificateNotVerified) return;
        state.setLink(BrokerLinkState::Lost, mosquitto_strerror(rc));
    }
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message) {
        auto& state = *static_cast<State*>(self);
        {
            std::lock_guard lock(state.mutex);
            if (state.queue.size() >= state.settings.queueLimit) {
                state.queue.pop_front();
                ++state.dropped;
            }
            state.queue.push_back({message->topic,
                                   std::string(static_cast<const char*>(message->payload),
                                               static_cast<std::size_t>(message->payloadlen)),
                                   message->retain});
        }
        state.wake();
    }
    // libmosquitto's own errors: here a TLS handshake that failed.
    static void onLog(mosquitto*, void* self, int level, const char* text) {
        if (level != MOSQ_LOG_ERR) return;
        auto& state = *static_cast<State*>(self);
        const std::string_view words(text);
        if (words.find("certificate verify failed") != std::string_view::npos)
            state.setLink(BrokerLinkState::CertificateNotVerified, text);
        else if (const auto now = state.linkState(); now == BrokerLinkState::Connecting || now == BrokerLinkState::Lost)
            state.setLink(BrokerLinkState::Lost, text);
    }
};

BrokerWatch::BrokerWatch(BrokerWatchSettings settings) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.settings = std::move(settings);
    if (state.settings.queueLimit == 0) state.settings.queueLimit = 1;
    initMosquitto();
    state.eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state.eventFd < 0) throw std::runtime_error(std::string("cannot make an eventfd: ") + std::strerror(errno));
    state.mosq = mosquitto_new(nullptr, true, &state);
    if (!state.mosq) {
        ::close(state.eventFd);
        throw std::runtime_error("cannot make an MQTT client");
    }
    mosquitto_connect_callback_set(state.mosq, &State::onConnect);
    mosquitto_subscribe_callback_set(state.mosq, &State::onSubscribe);
    mosquitto_disconnect_callback_set(state.mosq, &State::onDisconnect);
    mosquitto_message_callback_set(state.mosq, &State::onMessage);
    mosquitto_log_callback_set(state.mosq, &State::onLog);
    mosquitto_reconnect_delay_set(state.mosq, 1, 30, true);
    const MqttEndpoint& endpoint = state.settings.endpoint;
    if (const auto problem =
            prepareClient(state.mosq, endpoint, state.settings.user, state.settings.password, state.settings.caFile);
        !problem.empty()) {
        mosquitto_destroy(state.mosq);
        ::close(state.eventFd);
        throw std::runtime_error(problem);
    }
    // Refused at once when nothing listens there: the network thread tries again.
    const int rc = mosquitto_connect_async(state.mosq, endpoint.host.c_str(), endpoint.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        state.setLink(BrokerLinkState::Lost, rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    mosquitto_loop_start(state.mosq);
}

BrokerWatch::~BrokerWatch() {
    bool open;
    {
        std::lock_guard lock(state_->mutex);
        open = state_->sessionOpen;
    }
    mosquitto_disconnect(state_->mosq);
    // An open session ends with the disconnect, and its thread with it; a
    // thread that is still trying to connect may wait long in connect(), so it
    // is cancelled. Cancelling one that is handling a message would lose it.
    mosquitto_loop_stop(state_->mosq, !open);
    mosquitto_destroy(state_->mosq);
    ::close(state_->eventFd);
}

int BrokerWatch::fd() const { return state_->eventFd; }

std::vector<BrokerMessage> BrokerWatch::take() {
    // Emptied before the queue, so a message that comes in between wakes the owner again.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(state_->eventFd, &count, sizeof count);
    std::lock_guard lock(state_->mutex);
    std::vector<BrokerMessage> messages(std::make_move_iterator(state_->queue.begin()),
                                        std::make_move_iterator(state_->queue.end()));
    state_->queue.clear();
    return messages;
}

BrokerLink BrokerWatch::link() const {
    std::lock_guard lock(state_->mutex);
    return state_->link;
}

std::size_t BrokerWatch::dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

bool BrokerWatch::clearRetained(const std::string& topic) {
    if (link().state != BrokerLinkState::Connected) return false;
    return mosquitto_publish(state_->mosq, nullptr, topic.c_str(), 0, nullptr, kQos, true) == MOSQ_ERR_SUCCESS;
}

}  // namespace tolvar::channel
