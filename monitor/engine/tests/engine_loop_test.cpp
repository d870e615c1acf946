// The engine's loop never waits: a broker that takes the connection and
// never answers, or a password file nobody writes, holds up neither a hang's
// notice nor the stop. The engine as a process, on real time.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/support/engine_test_base.h"
#include "platform/unique_fd.h"
#include "tests/support/loopback.h"
#include "tests/support/mqtt_broker.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using testing::kName;
using tolvar::testing::waitFor;

class EngineLoopTest : public testing::EngineTestBase {
protected:
    // Started directly and reaped, or killed when the test fails half-way.
    class Engine {
    public:
        explicit Engine(const std::string& program) : pid_(::fork()) {
            if (pid_ == 0) {
                ::execl(program.c_str(), program.c_str(), "--service", "1", static_cast<char*>(nullptr));
                ::_exit(127);
            }
        }
        ~Engine() {
            if (pid_ <= 0 || reaped_) return;
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_t pid() const { return pid_; }
        // The exit status after SIGTERM, and how long the engine took to end.
        std::pair<int, std::chrono::steady_clock::duration> terminate() {
            ::kill(pid_, SIGTERM);
            const auto stopping = std::chrono::steady_clock::now();
            int status = -1;
            reaped_ = ::waitpid(pid_, &status, 0) == pid_;
            return {status, std::chrono::steady_clock::now() - stopping};
        }

    private:
        pid_t pid_;
        bool reaped_ = false;
    };
};

TEST_F(EngineLoopTest, ASilentBrokerOrAPasswordFileNobodyWritesHoldsUpNeitherTheHangNorTheStop) {
    int port = 0;
    const UniqueFd silent(tolvar::testing::openLoopbackSocket(true, port));
    const std::string fifo = dir.file("mqtt-password");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string url, user, journaled;
    } cases[] = {
        {"a broker that never answers", "mqtt://127.0.0.1:" + std::to_string(port), "", ""},
        {"a broker that never answers the TLS handshake", "mqtts://127.0.0.1:" + std::to_string(port), "", ""},
        {"a FIFO as the password file", "mqtt://127.0.0.1:" + std::to_string(port), "engine",
         "MqttPasswordFile を使えないため、MQTT に発行しません: the password file " + fifo + " is a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setRegistry("MqttUrl", c.url);
        setRegistry("MqttUser", c.user);
        setRegistry("MqttPasswordFile", fifo);
        const int journalLines = journalCount("監視ｻｰﾋﾞｽを開始しました");
        Engine engine(pingra());
        ASSERT_GT(engine.pid(), 0);
        ASSERT_TRUE(waitFor([&] { return journalCount("監視ｻｰﾋﾞｽを開始しました") > journalLines; }, 10s)) << journal();
        if (!c.journaled.empty()) {
            EXPECT_TRUE(waitFor([&] { return journalHas(c.journaled); })) << journal();
        }
        sender.send(kName, channel::alive(false, 300, 0));
        EXPECT_TRUE(nextNotice(channel::MessageKind::CodedNotice, 10s).has_value());
        const auto [status, took] = engine.terminate();
        EXPECT_LT(took, 1s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// A killed engine's last will names it: a console that never saw its state
// still shows which application of which machine is gone.
TEST_F(EngineLoopTest, AKilledEnginesLastWillNamesItsApplicationAndMachine) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    tolvar::testing::MqttBroker broker;
    tolvar::testing::MqttSubscriber subscriber(broker.port());
    setRegistry("MqttUrl", broker.url());
    setRegistry("MachineName", "web-01");
    const std::string topic = std::string("tolvar/web-01/") + kName + "/state";
    Engine engine(pingra());
    ASSERT_GT(engine.pid(), 0);
    ASSERT_TRUE(subscriber.waitFor(topic, R"("state":"waiting")", 0, 20s)) << journal();
    ::kill(engine.pid(), SIGKILL);
    const auto will = subscriber.waitFor(topic, R"("state":"gone")", 0, 20s);
    ASSERT_TRUE(will) << journal();
    EXPECT_NE(will->payload.find(R"("machine":"web-01")"), std::string::npos) << will->payload;
    EXPECT_NE(will->payload.find(std::string(R"("id":")") + kName + "\""), std::string::npos) << will->payload;
    EXPECT_NE(will->payload.find(R"("application":)"), std::string::npos) << will->payload;
}

}  // namespace
}  // namespace tolvar::monitor
