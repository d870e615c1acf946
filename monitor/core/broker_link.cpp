#include "monitor/core/broker_link.h"

#include <mosquitto.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "channel/mqtt/mqtt_client.h"
#include "channel/mqtt/rebirth.h"
#include "mail/core/password_file.h"
#include "monitor/core/counted_lines.h"
#include "monitor/core/send_mail.h"
#include "platform/loopback_host.h"
#include "platform/thread_name.h"
#include "platform/unique_fd.h"

namespace tolvar::monitor {

namespace {

using namespace std::chrono_literals;

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;
// How often the keep-alive is looked at: well within the keep-alive, and
// rarely enough that a thousand idle engines do not wake for it.
constexpr auto kKeepAliveCheck = 5s;
// How long a stop gives a connect under way to end: its thread, left running
// into the process's exit, could meet the TLS library already cleaned up.
constexpr auto kConnectEndWait = 200ms;
// Connects again after 1 s, then twice as long each time, at most 30 s.
constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLongestRetry{30};
// A watcher that starts asks every engine of a machine to publish its state
// again: each answers after a random moment within kRebirthJitter, and at
// most once a kRebirthGap, so that a thousand answer without a storm however
// many watchers ask.
constexpr std::chrono::milliseconds kRebirthJitter{1000};
constexpr std::chrono::seconds kRebirthGap{3};

// A topic level may hold neither a wildcard nor, for one level, a "/".
bool validLevels(const std::string& text, bool oneLevel) {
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
    return EngineRunState::Waiting;
}

// The libmosquitto client and what its callbacks share, all on the owner's
// loop, except while a connect runs on its own thread (offLoop): the loop then
// touches neither the client nor what its callbacks write.
struct BrokerLink::Client {
    Log log;
    OnAlive onAlive;
    std::string url, host, stateTopic, aliveTopic, rebirthTopic, willJson;
    int port = 0;
    mosquitto* mosq = nullptr;

    std::optional<std::string> latestState;
    // Off once the broker closed a connection before answering it, as one
    // that keeps no retained messages does with a retained will: then the
    // state and the will are published without, and watchers ask for them.
    bool retain = true;
    bool connackSeen = false;     // of the connection under way
    bool libraryError = false;    // ... and libmosquitto's error in it (a TLS handshake refused)
    bool retainRefused = false;   // just found out; the loop journals it and connects again
    bool rebirthAsked = false;    // since the loop last looked
    bool connected = false;
    bool stopping = false;
    TimePoint now{};  // of the service() under way

    std::string lastProblem;
    CountedLines retainedDropped;

    int stopMid = -1;
    bool stopDone = false;

    bool offLoop = false;
    std::string offLoopProblem;  // libmosquitto's error during the connect, journaled by the loop

    ~Client() {
        if (mosq) mosquitto_destroy(mosq);
    }

    // A problem is journaled once until the connection works again, so a
    // broker that stays away or refuses at every retry does not fill the journal.
    void problem(const std::string& text) {
        if (text == lastProblem) return;
        lastProblem = text;
        log(text, true);
    }

    // The broker replays a retained message at every subscribe: an old
    // heartbeat, which would fake a live application after a restart or a reconnect.
    void dropRetained() {
        if (const std::size_t count = retainedDropped.add(now); count > 0)
            log("MQTT の alive ﾄﾋﾟｯｸに保持されていたﾒｯｾｰｼﾞ (retain) をﾊｰﾄﾋﾞｰﾄとせず破棄しました: " + std::to_string(count) +
                    " 件",
                true);
    }

    void publishLatest() {
        if (latestState && connected)
            mosquitto_publish(mosq, nullptr, stateTopic.c_str(), static_cast<int>(latestState->size()),
                              latestState->data(), kQos, retain);
    }

    void setWill() {
        mosquitto_will_set(mosq, stateTopic.c_str(), static_cast<int>(willJson.size()), willJson.data(), kQos, retain);
    }

    static void onConnect(mosquitto*, void* self, int rc) {
        auto& client = *static_cast<Client*>(self);
        client.connackSeen = true;
        if (rc != 0) {
            client.problem(std::string("MQTT ﾌﾞﾛｰｶが接続を拒否しました: ") + mosquitto_connack_string(rc));
            return;
        }
        const bool reconnected = !client.lastProblem.empty();
        client.lastProblem.clear();
        // Its errors are those of a connect; once connected, libmosquitto
        // would format a line for every packet for onLog to drop it.
        mosquitto_log_callback_set(client.mosq, nullptr);
        client.log(reconnected ? "MQTT ﾌﾞﾛｰｶに再接続しました" : "MQTT ﾌﾞﾛｰｶに接続しました", false);
        // A clean session forgets the subscription with the connection.
        if (client.onAlive) mosquitto_subscribe(client.mosq, nullptr, client.aliveTopic.c_str(), kQos);
        mosquitto_subscribe(client.mosq, nullptr, client.rebirthTopic.c_str(), 0);
        client.connected = true;
        client.publishLatest();
    }

    static void onDisconnect(mosquitto*, void* self, int rc) {
        auto& client = *static_cast<Client*>(self);
        const bool wasConnected = std::exchange(client.connected, false);
        if (client.stopping) return;
        if (!client.connackSeen && !client.libraryError && client.retain) {
            client.retain = false;
            client.retainRefused = true;
        }
        // After a refused login or handshake there was no connection to lose.
        if (rc != 0 && wasConnected) client.problem("MQTT ﾌﾞﾛｰｶとの接続が切れました。ﾛｰｶﾙで監視を続け、再接続します");
    }

    static void onPublish(mosquitto*, void* self, int mid) {
        auto& client = *static_cast<Client*>(self);
        if (mid == client.stopMid) client.stopDone = true;
    }

    static void onMessage(mosquitto*, void* self, const mosquitto_message* message) {
        auto& client = *static_cast<Client*>(self);
        // Anyone may ask; the answer is bounded by the loop, and a retained request is old.
        if (message->topic == client.rebirthTopic) {
            client.rebirthAsked = client.rebirthAsked || !message->retain;
            return;
        }
        if (!client.onAlive || message->topic != client.aliveTopic) return;
        if (message->retain) return client.dropRetained();
        client.onAlive(std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)));
    }

    // libmosquitto's own errors: a refused TLS handshake, a certificate that does not verify.
    static void onLog(mosquitto*, void* self, int level, const char* text) {
        if (level != MOSQ_LOG_ERR) return;
        auto& client = *static_cast<Client*>(self);
        client.libraryError = true;
        if (client.offLoop)
            client.offLoopProblem = std::string("MQTT: ") + text;
        else
            client.problem(std::string("MQTT: ") + text);
    }
};

// One connect on a thread of its own; `done` is readable when it has returned.
struct BrokerLink::Attempt {
    UniqueFd done{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::atomic<bool> finished{false};
    int rc = MOSQ_ERR_SUCCESS;
    int error = 0;  // errno, for MOSQ_ERR_ERRNO
};

BrokerLink::BrokerLink(std::string base, std::string rebirthTopic, std::shared_ptr<Client> client)
    : base_(std::move(base)), client_(std::move(client)), retryDelay_(kFirstRetry), jitter_(std::random_device{}()) {
    client_->stateTopic = stateTopic();
    client_->aliveTopic = aliveTopic();
    client_->rebirthTopic = std::move(rebirthTopic);
}

std::unique_ptr<BrokerLink> BrokerLink::start(const Broker& settings, const std::string& notifyId, Log log,
                                              OnAlive onAlive, TimePoint now, const std::string& willJson) {
    const auto endpoint = parseMqttUrl(settings.url);
    if (!endpoint) {
        log(std::string(settings::kMqttUrlValue) + " は mqtt://ﾎｽﾄ:ﾎﾟｰﾄ か mqtts://ﾎｽﾄ:ﾎﾟｰﾄ でなければならないため、MQTT に発行しません: " +
                settings.url,
            true);
        return nullptr;
    }
    if (!validLevels(settings.prefix, false) || !validLevels(settings.machine, true)) {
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
    // libmosquitto opens the CA file with a blocking open: a FIFO would hold the loop up for good.
    if (struct stat status {}; endpoint->tls && !settings.caFile.empty() &&
                               ::stat(settings.caFile.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        log(std::string(settings::kMqttCaFileValue) + " を使えないため、MQTT に発行しません: " + settings.caFile +
                " is not a regular file",
            true);
        return nullptr;
    }

    channel::initMosquitto();
    auto client = std::make_shared<Client>();
    client->log = std::move(log);
    client->onAlive = std::move(onAlive);
    client->url = settings.url;
    client->host = endpoint->host;
    client->port = endpoint->port;
    const std::string machineTopic = settings.prefix + "/" + settings.machine;
    std::unique_ptr<BrokerLink> link(new BrokerLink(machineTopic + "/" + notifyId, channel::rebirthTopic(machineTopic), client));
    client->mosq = mosquitto_new(link->base_.c_str(), true, client.get());
    if (!client->mosq) {
        client->log("MQTT のｸﾗｲｱﾝﾄを作れません", true);
        return nullptr;
    }
    mosquitto_connect_callback_set(client->mosq, &Client::onConnect);
    mosquitto_disconnect_callback_set(client->mosq, &Client::onDisconnect);
    mosquitto_publish_callback_set(client->mosq, &Client::onPublish);
    mosquitto_message_callback_set(client->mosq, &Client::onMessage);
    mosquitto_log_callback_set(client->mosq, &Client::onLog);
    client->willJson = willJson;
    client->setWill();
    if (const auto problem = channel::prepareClient(client->mosq, *endpoint, settings.user, password, settings.caFile);
        !problem.empty()) {
        client->log(std::string(settings::kMqttCaFileValue) + " を使えないため、MQTT に発行しません: " + problem, true);
        return nullptr;
    }
    link->connect(now);
    return link;
}

BrokerLink::~BrokerLink() {
    if (!attempt_) return;
    // After a stop, the moment was given already.
    if (client_->stopping || !awaitAttempt(kConnectEndWait)) keepForever(std::move(client_));
}

bool BrokerLink::awaitAttempt(std::chrono::milliseconds limit) {
    pollfd done{attempt_->done.get(), POLLIN, 0};
    ::poll(&done, 1, static_cast<int>(limit.count()));
    if (!attempt_->finished.load(std::memory_order_acquire)) return false;
    attempt_.reset();
    client_->offLoop = false;
    return true;
}

// A client whose connect did not end in time: never destroyed, so that no
// thread frees it while the process ends (a name lookup that takes minutes).
void BrokerLink::keepForever(std::shared_ptr<Client> client) {
    static std::mutex mutex;
    static auto* const kept = new std::vector<std::shared_ptr<Client>>;
    std::lock_guard lock(mutex);
    kept->push_back(std::move(client));
}

void BrokerLink::connect(TimePoint now) {
    auto attempt = std::make_shared<Attempt>();
    client_->connackSeen = false;
    client_->libraryError = false;
    client_->offLoop = true;
    mosquitto_log_callback_set(client_->mosq, &Client::onLog);
    try {
        // A blocking connect: the name lookup, the TCP handshake and the CA file may all wait.
        std::thread([client = client_, attempt] {
            nameThisThread("broker-connect");
            attempt->rc = mosquitto_connect(client->mosq, client->host.c_str(), client->port, kKeepAliveSeconds);
            attempt->error = errno;
            attempt->finished.store(true, std::memory_order_release);
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(attempt->done.get(), &one, sizeof one);
        }).detach();
        attempt_ = std::move(attempt);
    } catch (const std::system_error& error) {
        client_->offLoop = false;
        client_->problem("MQTT ﾌﾞﾛｰｶ " + client_->url + " に接続できません。再接続します: " + error.what());
        lost(now);
    }
}

void BrokerLink::adopt(TimePoint now) {
    const auto attempt = std::move(attempt_);
    attempt_.reset();
    client_->offLoop = false;
    if (!client_->offLoopProblem.empty()) client_->problem(std::exchange(client_->offLoopProblem, {}));
    if (attempt->rc != MOSQ_ERR_SUCCESS) {
        const std::string reason = attempt->rc == MOSQ_ERR_ERRNO ? std::strerror(attempt->error) : mosquitto_strerror(attempt->rc);
        client_->problem("MQTT ﾌﾞﾛｰｶ " + client_->url + " に接続できません。再接続します: " + reason);
        lost(now);
        return;
    }
    nextMisc_ = now + kKeepAliveCheck;
}

void BrokerLink::lost(TimePoint now) {
    client_->connected = false;
    retryAt_ = now + retryDelay_;
    retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
}

pollfd BrokerLink::pollEntry() const {
    if (attempt_) return {attempt_->done.get(), POLLIN, 0};
    if (client_->stopping || retryAt_) return {-1, 0, 0};
    const int socket = mosquitto_socket(client_->mosq);
    if (socket < 0) return {-1, 0, 0};
    return {socket, static_cast<short>(POLLIN | (mosquitto_want_write(client_->mosq) ? POLLOUT : 0)), 0};
}

std::optional<TimePoint> BrokerLink::nextDeadline() const {
    if (attempt_ || client_->stopping) return std::nullopt;
    if (retryAt_) return retryAt_;
    return rebirthAt_ ? std::min(nextMisc_, *rebirthAt_) : nextMisc_;
}

void BrokerLink::service(short revents, TimePoint now) {
    if (client_->stopping) return;
    client_->now = now;
    if (attempt_) {
        if (attempt_->finished.load(std::memory_order_acquire)) adopt(now);
        return;  // revents were the attempt's
    }
    if (retryAt_) {
        if (now < *retryAt_) return;
        retryAt_.reset();
        connect(now);
        return;
    }
    mosquitto* const mosq = client_->mosq;
    if (revents & (POLLIN | POLLERR | POLLHUP)) mosquitto_loop_read(mosq, 1);
    if ((revents & POLLOUT) && mosquitto_socket(mosq) >= 0) mosquitto_loop_write(mosq, 1);
    if (now >= nextMisc_ && mosquitto_socket(mosq) >= 0) {
        mosquitto_loop_misc(mosq);
        nextMisc_ = now + kKeepAliveCheck;
    }
    if (client_->retainRefused) {
        client_->retainRefused = false;
        client_->log("MQTT ﾌﾞﾛｰｶが応答せずに接続を閉じました。保持ﾒｯｾｰｼﾞ (retain) を使わずに接続し直します", true);
        client_->setWill();
        retryDelay_ = kFirstRetry;
    }
    if (mosquitto_socket(mosq) < 0) {
        rebirthAt_.reset();  // the state goes out again at the next connect
        lost(now);
        return;
    }
    if (client_->connected) retryDelay_ = kFirstRetry;
    answerRebirth(now);
}

void BrokerLink::answerRebirth(TimePoint now) {
    if (std::exchange(client_->rebirthAsked, false) && !rebirthAt_) {
        std::uniform_int_distribution<long long> spread(0, kRebirthJitter.count());
        TimePoint at = now + std::chrono::milliseconds(spread(jitter_));
        if (lastRebirth_) at = std::max(at, *lastRebirth_ + kRebirthGap);
        rebirthAt_ = at;
    }
    if (!rebirthAt_ || now < *rebirthAt_ || !client_->connected) return;
    rebirthAt_.reset();
    lastRebirth_ = now;
    client_->publishLatest();
}

void BrokerLink::publishState(const std::string& json) {
    client_->latestState = json;
    if (!attempt_) client_->publishLatest();
}

void BrokerLink::publishNotice(const std::string& json) {
    if (attempt_ || !client_->connected) return;
    mosquitto_publish(client_->mosq, nullptr, noticeTopic().c_str(), static_cast<int>(json.size()), json.data(), kQos,
                      false);
}

void BrokerLink::stop(const std::string& finalStateJson, std::chrono::milliseconds limit) {
    Client& client = *client_;
    client.latestState = finalStateJson;
    client.stopping = true;
    const auto end = SteadyClock::now() + limit;
    // Not connected yet: the connect's thread is given a moment, then left to the destructor.
    if (attempt_ && !awaitAttempt(std::min(limit, std::chrono::milliseconds(kConnectEndWait)))) return;
    mosquitto* const mosq = client.mosq;
    // Waits on the machine's clock: the loop ends with the stop.
    const auto drive = [&](const auto& done) {
        while (!done() && mosquitto_socket(mosq) >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - SteadyClock::now());
            if (left <= 0ms) return;
            pollfd entry{mosquitto_socket(mosq), static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            if (entry.revents & (POLLIN | POLLERR | POLLHUP)) mosquitto_loop_read(mosq, 1);
            if ((entry.revents & POLLOUT) && mosquitto_socket(mosq) >= 0) mosquitto_loop_write(mosq, 1);
        }
    };
    if (client.connected) {
        int mid = -1;
        if (mosquitto_publish(mosq, &mid, stateTopic().c_str(), static_cast<int>(finalStateJson.size()),
                              finalStateJson.data(), kQos, client.retain) == MOSQ_ERR_SUCCESS) {
            client.stopMid = mid;
            drive([&] { return client.stopDone; });
        }
    }
    if (mosquitto_socket(mosq) < 0) return;
    mosquitto_disconnect(mosq);
    drive([&] { return !mosquitto_want_write(mosq); });
}

}  // namespace tolvar::monitor
