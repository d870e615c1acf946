#pragma once
// For tests: a real mosquitto on a free loopback port with a configuration of
// its own, and a subscriber that records every message it sees.
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/loopback.h"
#include "tests/support/spawned_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::testing {

inline constexpr const char* kMosquittoProgram = "/usr/sbin/mosquitto";

inline bool mosquittoInstalled() { return std::filesystem::exists(kMosquittoProgram); }

class MqttBroker {
public:
    // With a user, only that login is let in; otherwise anyone. With tls, a
    // certificate of its own for 127.0.0.1 that nobody trusts. With acl (an
    // acl_file's text), anyone is let in, and the rules decide what they may do.
    // extra: lines of configuration besides ("retain_available false\n").
    explicit MqttBroker(const std::string& user = {}, const std::string& password = {}, bool tls = false,
                        const std::string& acl = {}, const std::string& extra = {}) {
        const int fd = openLoopbackSocket(false, port_);
        ::close(fd);
        std::string config = "listener " + std::to_string(port_) + " 127.0.0.1\nlog_dest file " + dir_.file("mosquitto.log") + "\n";
        // As root it would turn into the account "mosquitto", which may not read this folder.
        if (::geteuid() == 0) config += "user root\n";
        if (tls) {
            const std::string key = dir_.file("key.pem"), certificate = dir_.file("cert.pem");
            const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                                        key + " -out " + certificate + " 2>/dev/null";
            if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl failed");
            config += "certfile " + certificate + "\nkeyfile " + key + "\n";
        }
        if (user.empty()) {
            config += "allow_anonymous true\n";
        } else {
            const std::string passwords = dir_.file("passwords");
            const std::string command = "mosquitto_passwd -c -b " + passwords + " " + user + " " + password;
            if (std::system(command.c_str()) != 0) throw std::runtime_error("mosquitto_passwd failed");
            config += std::string("allow_anonymous ") + (acl.empty() ? "false" : "true") + "\npassword_file " + passwords + "\n";
        }
        if (!acl.empty()) {
            writeBytes(dir_.file("acl"), acl);
            config += "acl_file " + dir_.file("acl") + "\n";
        }
        writeBytes(dir_.file("mosquitto.conf"), config + extra);
        start();
    }

    void start() {
        process_.emplace(std::vector<std::string>{kMosquittoProgram, "-c", dir_.file("mosquitto.conf")},
                         dir_.file("mosquitto.out"));
        waitFor([this] { return loopbackPortAccepts(port_); });
    }
    void stop() {
        process_.reset();
        waitFor([this] { return !loopbackPortAccepts(port_); });
    }
    int port() const { return port_; }
    // With tls: the broker's self-signed certificate, the CA file that makes it verify.
    std::string certificateFile() const { return dir_.file("cert.pem"); }
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

private:
    TempDir dir_;
    int port_ = 0;
    std::optional<SpawnedProcess> process_;
};

// Publishes and waits for the broker's acknowledgement; retained when asked.
// With a client id, that client's connection is taken over for the moment;
// with a user, it logs in.
inline void publish(int port, const std::string& topic, const std::string& payload, bool retain,
                    const std::string& clientId = {}, const std::string& user = {}, const std::string& password = {}) {
    mosquitto* client = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), true, nullptr);
    if (!user.empty()) mosquitto_username_pw_set(client, user.c_str(), password.c_str());
    ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
    bool done = false;
    mosquitto_user_data_set(client, &done);
    mosquitto_publish_callback_set(client, [](mosquitto*, void* flag, int) { *static_cast<bool*>(flag) = true; });
    ASSERT_EQ(mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain),
              MOSQ_ERR_SUCCESS);
    for (int i = 0; i < 100 && !done; ++i) mosquitto_loop(client, 100, 1);
    mosquitto_disconnect(client);
    mosquitto_destroy(client);
    ASSERT_TRUE(done);
}

struct MqttMessage {
    std::string topic, payload;
    bool retained = false;
};

// Subscribes to everything, again after each reconnect.
class MqttSubscriber {
public:
    explicit MqttSubscriber(int port) {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void*, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 1);
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto& me = *static_cast<MqttSubscriber*>(self);
            std::lock_guard lock(me.mutex_);
            me.messages_.push_back({message->topic,
                                    std::string(static_cast<const char*>(message->payload),
                                                static_cast<std::size_t>(message->payloadlen)),
                                    message->retain});
        });
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
    }
    ~MqttSubscriber() {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }

    std::vector<MqttMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // The first message since `from` on topic whose payload holds `part`.
    std::optional<MqttMessage> find(const std::string& topic, const std::string& part, std::size_t from = 0) const {
        const auto all = messages();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].topic == topic && all[i].payload.find(part) != std::string::npos) return all[i];
        return std::nullopt;
    }
    std::optional<MqttMessage> waitFor(const std::string& topic, const std::string& part, std::size_t from = 0,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::optional<MqttMessage> found;
        tolvar::testing::waitFor([&] { return (found = find(topic, part, from)).has_value(); }, limit);
        return found;
    }
    std::size_t count() const { return messages().size(); }

private:
    mosquitto* mosq_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<MqttMessage> messages_;
};

}  // namespace tolvar::testing
