/*
 * Links the engine to an MQTT broker through libmosquitto: it publishes the state retained on a
 * state topic and notices unretained, and it can hand heartbeats from an alive topic to a
 * callback. start checks the URL, the topic levels and how a password would travel, then creates
 * the client, registers the callbacks, sets a will and starts the network thread before connecting
 * asynchronously. Client holds the state that caller threads share with that network thread:
 * publishMutex guards the latest state and the connected flag, so each (re)connect republishes the
 * latest state. stop publishes a final state and waits, for a bounded time, for its
 * acknowledgement before disconnecting.
 */
#include "monitor/core/mqtt_publisher.h"

#include <mosquitto.h>

#include <condition_variable>
#include <mutex>

#include "channel/mqtt/mqtt_client.h"
#include "mail/core/password_file.h"
#include "monitor/core/counted_lines.h"
#include "monitor/core/send_mail.h"
#include "platform/loopback_host.h"

namespace tolvar::monitor {

namespace {

// QoS 1 is MQTT's at-least-once delivery, used for the state, the notices, the will and the alive
// subscription.
constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;

// A topic level may hold neither a wildcard nor, for one level, a "/".
bool validLevels(const std::string& text, bool oneLevel) {
    // For example, validLevels("site/a", false) is true, but validLevels("site/a", true) is false
    // because of the "/". Empty text is refused, since it would leave an empty topic level.
    return !text.empty() && text.find_first_of(oneLevel ? "+#/" : "+#") == std::string::npos;
}

}  // namespace

channel::EngineRunState runStateOf(WatchPhase phase) {
    using channel::EngineRunState;
    switch (phase) {
        case WatchPhase::Waiting: return EngineRunState::Waiting;
        case WatchPhase::Watching: return EngineRunState::Watching;
        case WatchPhase::Hung: return EngineRunState::Hung;
        case WatchPhase::RestartPending: return EngineRunState::RestartPending;
        case WatchPhase::Restarted: return EngineRunState::Restarted;
    }
    // Reached only for a value outside the listed enumerators.
    return EngineRunState::Waiting;
}

// Shared with libmosquitto's network thread through its callbacks.
struct MqttPublisher::Client {
    Log log;
    OnAlive onAlive;
    std::string stateTopic, aliveTopic;
    // Null until start creates the client; the destructor tests it to know whether there is
    // anything to stop or destroy.
    mosquitto* mosq = nullptr;

    std::mutex publishMutex;  // the latest state and whether it can go out now
    // Kept so that onConnect can send it again after a reconnect; nullopt until the first
    // publishState or stop.
    std::optional<std::string> latestState;
    bool connected = false;
    // Set by stop, so that onDisconnect stays silent about the deliberate disconnect and the
    // destructor does not stop the loop a second time.
    bool stopping = false;

    std::mutex problemMutex;  // never held while calling libmosquitto
    std::string lastProblem;
    CountedLines retainedDropped;

    std::mutex stopMutex;
    std::condition_variable stopSent;
    // Message id of the final state's publish; -1 while there is none, which also ends stop's wait
    // at once.
    int stopMid = -1;
    bool stopDone = false;

    // A problem is journaled once until the connection works again, so a
    // broker that stays away or refuses at every retry does not fill the journal.
    void problem(const std::string& text) {
        {
            std::lock_guard lock(problemMutex);
            // A repeat of the same text returns here, while a different text replaces it. Two
            // refusals in a row therefore journal once, and a refusal followed by a lost
            // connection journals twice.
            if (text == lastProblem) return;
            lastProblem = text;
        }
        // Logged after the lock is released, so the log callback runs with none of this struct's
        // mutexes held.
        log(text, true);
    }

    // The broker replays a retained message at every subscribe: an old
    // heartbeat, which would fake a live application after a restart or a reconnect.
    void dropRetained() {
        std::size_t count;
        {
            std::lock_guard lock(problemMutex);
            count = retainedDropped.add(SteadyClock::now());
        }
        if (count > 0)
            log("MQTT の alive ﾄﾋﾟｯｸに保持されていたﾒｯｾｰｼﾞ (retain) をﾊｰﾄﾋﾞｰﾄとせず破棄しました: " + std::to_string(count) +
                    " 件",
                true);
    }

    void publishLatest() {
        // Every caller holds publishMutex. The retain flag makes the broker hand the latest state
        // at once to anyone who subscribes later.
        if (latestState && connected)
            mosquitto_publish(mosq, nullptr, stateTopic.c_str(), static_cast<int>(latestState->size()),
                              latestState->data(), kQos, true);
    }

    static void onConnect(mosquitto*, void* self, int rc) {
        auto& client = *static_cast<Client*>(self);
        if (rc != 0) {
            // connected stays false here, so states are only stored and notices are dropped until
            // a connect succeeds.
            client.problem(std::string("MQTT ﾌﾞﾛｰｶが接続を拒否しました: ") + mosquitto_connack_string(rc));
            return;
        }
        bool reconnected;
        {
            std::lock_guard lock(client.problemMutex);
            // A non-empty lastProblem means a failure was journaled since the last success, so
            // this connect counts as a reconnect. Clearing it lets the next failure be journaled
            // again.
            reconnected = !client.lastProblem.empty();
            client.lastProblem.clear();
        }
        client.log(reconnected ? "MQTT ﾌﾞﾛｰｶに再接続しました" : "MQTT ﾌﾞﾛｰｶに接続しました", false);
        // A clean session forgets the subscription with the connection.
        if (client.onAlive) mosquitto_subscribe(client.mosq, nullptr, client.aliveTopic.c_str(), kQos);
        // Setting connected and republishing under one lock means a concurrent publishState either
        // sees connected and sends its state itself, or has already stored it for this republish.
        std::lock_guard lock(client.publishMutex);
        client.connected = true;
        client.publishLatest();
    }

    static void onDisconnect(mosquitto*, void* self, int rc) {
        auto& client = *static_cast<Client*>(self);
        bool wasConnected;
        {
            std::lock_guard lock(client.publishMutex);
            wasConnected = client.connected;
            client.connected = false;
            // The flag is cleared even while stopping; the journal entry is what stopping
            // suppresses.
            if (client.stopping) return;
        }
        // After a refused login or handshake there was no connection to lose.
        if (rc != 0 && wasConnected) client.problem("MQTT ﾌﾞﾛｰｶとの接続が切れました。ﾛｰｶﾙで監視を続け、再接続します");
    }

    static void onPublish(mosquitto*, void* self, int mid) {
        auto& client = *static_cast<Client*>(self);
        std::lock_guard lock(client.stopMutex);
        // Only the acknowledgement of stop's final state wakes stop; acknowledgements of other
        // publishes are ignored.
        if (mid == client.stopMid) {
            client.stopDone = true;
            client.stopSent.notify_all();
        }
    }

    static void onMessage(mosquitto*, void* self, const mosquitto_message* message) {
        auto& client = *static_cast<Client*>(self);
        // Messages on any other topic, or any message when no alive callback was given, are
        // ignored.
        if (!client.onAlive || message->topic != client.aliveTopic) return;
        if (message->retain) return client.dropRetained();
        // The payload is taken by its length, since it need not end in a NUL.
        client.onAlive(std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)));
    }

    // libmosquitto's own errors: a refused TLS handshake, a certificate that does not verify.
    static void onLog(mosquitto*, void* self, int level, const char* text) {
        // Only error-level lines are journaled, and they go through problem, so repeats are
        // suppressed.
        if (level != MOSQ_LOG_ERR) return;
        static_cast<Client*>(self)->problem(std::string("MQTT: ") + text);
    }
};

// The topics are copied into Client before the network thread exists, so its callbacks read them
// without locking.
MqttPublisher::MqttPublisher(std::string base, Log log) : base_(std::move(base)), client_(std::make_unique<Client>()) {
    client_->log = std::move(log);
    client_->stateTopic = stateTopic();
    client_->aliveTopic = aliveTopic();
}

std::unique_ptr<MqttPublisher> MqttPublisher::start(const MqttSettings& settings, const std::string& notifyId, Log log,
                                                    OnAlive onAlive) {
    const auto endpoint = parseMqttUrl(settings.url);
    if (!endpoint) {
        log(std::string(settings::kMqttUrlValue) + " は mqtt://ﾎｽﾄ:ﾎﾟｰﾄ か mqtts://ﾎｽﾄ:ﾎﾟｰﾄ でなければならないため、MQTT に発行しません: " +
                settings.url,
            true);
        return nullptr;
    }
    // The prefix may span several levels ("a/b"), but the machine name must be a single level
    // because it forms one level of the base.
    if (!validLevels(settings.prefix, false) || !validLevels(settings.machineName, true)) {
        log(std::string(settings::kMqttPrefixValue) + " または " + settings::kMachineNameValue +
                " に使えない文字 (+ # または名前の /) があるため、MQTT に発行しません",
            true);
        return nullptr;
    }
    std::string password;
    if (!settings.user.empty()) {
        if (!endpoint->tls && !isLoopbackHost(endpoint->host)) {
            log("mqtt:// ではﾊﾟｽﾜｰﾄﾞが読める形でﾈｯﾄﾜｰｸを通るため、ﾛｸﾞｲﾝしません (mqtts:// を使ってください)", true);
            return nullptr;
        }
        std::string problem;
        const auto read = mail::readPasswordFile(settings.passwordFile, problem, mail::PasswordFileAccess::OwnerOnly);
        if (!read) {
            log(std::string(settings::kMqttPasswordFileValue) + " を使えないため、MQTT に発行しません: " + problem, true);
            return nullptr;
        }
        password = *read;
    }

    channel::initMosquitto();
    std::unique_ptr<MqttPublisher> publisher(
        new MqttPublisher(settings.prefix + "/" + settings.machineName + "/" + notifyId, std::move(log)));
    Client& client = *publisher->client_;
    client.onAlive = std::move(onAlive);
    // The second argument asks for a clean session, and &client becomes the self pointer that
    // every callback receives.
    client.mosq = mosquitto_new(publisher->base_.c_str(), true, &client);
    if (!client.mosq) {
        client.log("MQTT のｸﾗｲｱﾝﾄを作れません", true);
        // Returning nullptr destroys the publisher, and the destructor returns early because mosq
        // is null.
        return nullptr;
    }
    mosquitto_connect_callback_set(client.mosq, &Client::onConnect);
    mosquitto_disconnect_callback_set(client.mosq, &Client::onDisconnect);
    mosquitto_publish_callback_set(client.mosq, &Client::onPublish);
    mosquitto_message_callback_set(client.mosq, &Client::onMessage);
    mosquitto_log_callback_set(client.mosq, &Client::onLog);
    // libmosquitto retries after 1 second, doubling the delay up to 30 seconds.
    mosquitto_reconnect_delay_set(client.mosq, 1, 30, true);
    // If the connection dies without a disconnect, the broker publishes kGoneJson, retained, on
    // the state topic in place of the last state.
    mosquitto_will_set(client.mosq, client.stateTopic.c_str(), static_cast<int>(std::string_view(kGoneJson).size()),
                       kGoneJson, kQos, true);
    if (const auto problem = channel::prepareClient(client.mosq, *endpoint, settings.user, password, settings.caFile);
        !problem.empty()) {
        client.log(std::string(settings::kMqttCaFileValue) + " を使えないため、MQTT に発行しません: " + problem, true);
        return nullptr;
    }
    // The loop starts before the connect, so the network thread owns both the connection and its
    // retries.
    mosquitto_loop_start(client.mosq);
    // Refused at once when nothing listens there: the network thread tries again.
    const int rc = mosquitto_connect_async(client.mosq, endpoint->host.c_str(), endpoint->port, kKeepAliveSeconds);
    // A failed first connect is only journaled, and the publisher is still returned to keep
    // trying.
    if (rc != MOSQ_ERR_SUCCESS)
        client.problem("MQTT ﾌﾞﾛｰｶ " + settings.url + " に接続できません。再接続します: " + mosquitto_strerror(rc));
    return publisher;
}

MqttPublisher::~MqttPublisher() {
    if (!client_->mosq) return;
    // After stop the loop has already ended, so only a publisher that was never stopped is stopped
    // here, forcibly.
    if (!client_->stopping) mosquitto_loop_stop(client_->mosq, true);
    mosquitto_destroy(client_->mosq);
}

void MqttPublisher::publishState(const std::string& json) {
    std::lock_guard lock(client_->publishMutex);
    // Only the latest state is kept: while disconnected each call replaces the last, and the next
    // connect sends that one.
    client_->latestState = json;
    client_->publishLatest();
}

void MqttPublisher::publishNotice(const std::string& json) {
    std::lock_guard lock(client_->publishMutex);
    // Notices are not stored; any sent while disconnected are lost.
    if (!client_->connected) return;
    mosquitto_publish(client_->mosq, nullptr, noticeTopic().c_str(), static_cast<int>(json.size()), json.data(), kQos,
                      false);
}

void MqttPublisher::stop(const std::string& finalStateJson, std::chrono::milliseconds limit) {
    bool connected;
    {
        std::lock_guard lock(client_->publishMutex);
        client_->stopping = true;
        client_->latestState = finalStateJson;
        connected = client_->connected;
        if (connected) {
            // stopMutex is held across the publish, so onPublish cannot handle this message's
            // acknowledgement before stopMid holds its id.
            std::lock_guard stopLock(client_->stopMutex);
            int mid = -1;
            if (mosquitto_publish(client_->mosq, &mid, stateTopic().c_str(), static_cast<int>(finalStateJson.size()),
                                  finalStateJson.data(), kQos, true) == MOSQ_ERR_SUCCESS)
                client_->stopMid = mid;
        }
    }
    if (connected) {
        std::unique_lock stopLock(client_->stopMutex);
        // The wait ends on the acknowledgement, at limit, or at once when the publish failed and
        // stopMid stayed -1.
        client_->stopSent.wait_for(stopLock, limit, [this] { return client_->stopDone || client_->stopMid < 0; });
    }
    mosquitto_disconnect(client_->mosq);
    // A clean end when connected; otherwise the thread may be waiting to reconnect.
    mosquitto_loop_stop(client_->mosq, !connected);
}

}  // namespace tolvar::monitor
