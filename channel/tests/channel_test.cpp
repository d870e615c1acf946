#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "channel/channel.h"
#include "channel/tests/child_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

using namespace tolvar::channel;
using tolvar::channel::testing::ChildListener;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

class Channel : public ::testing::Test {
protected:
    std::size_t socketCount() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "channel" / id)) {
            (void)entry;
            ++count;
        }
        return count;
    }

    std::vector<std::string> numbered(int count, const std::string& prefix = "n") {
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) texts.push_back(prefix + std::to_string(i));
        return texts;
    }

    // Checks that what a listener got is what was sent, in order, each
    // missing stretch announced by a Lost message. Returns how many were lost.
    template <typename Next>
    int expectSentOrReportedLost(const std::vector<std::string>& sent, Next next) {
        std::size_t index = 0;
        int lost = 0;
        while (index < sent.size()) {
            auto message = next();
            if (!message) {
                ADD_FAILURE() << "nothing more after " << index << " of " << sent.size();
                break;
            }
            if (message->kind == MessageKind::Lost) {
                index += static_cast<std::size_t>(message->code);
                lost += message->code;
                continue;
            }
            EXPECT_EQ(message->a, sent[index]) << "out of order at " << index;
            ++index;
        }
        EXPECT_EQ(index, sent.size());
        return lost;
    }

    tolvar::testing::TempDir dir;
    std::string id = "TOLVARAPP0001";
};

TEST_F(Channel, EveryListenerReceivesInOrderAndOneClosingLeavesTheOthers) {
    auto first = std::make_unique<Listener>(id, dir.path());
    Listener second(id, dir.path());
    Sender sender(dir.path());
    for (const auto& text : {"1", "2", "3"}) EXPECT_EQ(sender.send(id, notice(text, "", "")).delivered, 2);
    for (Listener* listener : {first.get(), &second})
        for (const auto& text : {"1", "2", "3"}) EXPECT_EQ(listener->receiveFor(2s)->a, text);
    EXPECT_FALSE(second.receive());

    first.reset();
    EXPECT_EQ(socketCount(), 1u);
    EXPECT_EQ(sender.send(id, codedNotice(7, "after", "", "")).delivered, 1);
    EXPECT_EQ(second.receiveFor(2s), codedNotice(7, "after", "", ""));
}

TEST_F(Channel, KilledListenerNeitherDelaysNorBlocksTheOthers) {
    ChildListener killed(dir.path(), id);
    Listener live(id, dir.path());
    Sender sender(dir.path());
    sender.send(id, notice("before", "", ""));
    EXPECT_EQ(killed.next()->a, "before");
    EXPECT_EQ(live.receiveFor(2s)->a, "before");

    killed.kill(SIGKILL);
    ASSERT_EQ(socketCount(), 2u);  // the dead listener's socket stays behind
    Sender newcomer(dir.path());
    for (Sender* fresh : {&sender, &newcomer}) {
        const auto start = Clock::now();
        const auto report = fresh->send(id, notice("after", "", ""));
        EXPECT_LT(Clock::now() - start, 50ms);
        EXPECT_EQ(report.delivered, 1);
        EXPECT_EQ(report.dropped, 0);
        EXPECT_EQ(live.receiveFor(2s)->a, "after");
    }
    EXPECT_EQ(socketCount(), 1u);
}

// A listener that stops reading (here: stopped) costs a sender a few short
// waits, never more; when it reads again it learns how many notices it missed.
TEST_F(Channel, StalledListenerCostsAFewShortWaitsAndLearnsWhatItMissed) {
    ChildListener stalled(dir.path(), id);
    Listener live(id, dir.path());
    Sender sender(dir.path());
    stalled.kill(SIGSTOP);

    auto sent = numbered(200);
    auto slowest = Clock::duration::zero();
    const auto start = Clock::now();
    int dropped = 0;
    for (const auto& text : sent) {
        const auto before = Clock::now();
        dropped += sender.send(id, notice(text, "", "")).dropped;
        slowest = std::max(slowest, Clock::now() - before);
    }
    // Bounds with room for a busy machine's scheduling; a send that waited
    // for the stalled listener each time would take a full wait for each of 200.
    EXPECT_LT(slowest, kSendWaitLimit + 250ms);
    EXPECT_LT(Clock::now() - start, 200 * kSendWaitLimit) << "less than a full wait for each of 200";
    EXPECT_GT(dropped, 0);

    stalled.kill(SIGCONT);
    // Resend until one gets through; each try that does not is missed too.
    for (int attempt = 0; attempt < 100; ++attempt) {
        sent.push_back("again" + std::to_string(attempt));
        if (sender.send(id, notice(sent.back(), "", "")).delivered == 2) break;
        std::this_thread::sleep_for(10ms);
    }
    const int lost = expectSentOrReportedLost(sent, [&] { return stalled.next(); });
    EXPECT_GT(lost, 0);
    expectSentOrReportedLost(sent, [&] { return live.receiveFor(2s); });
}

TEST_F(Channel, TenThousandNoticesAsFastAsPossibleArriveInOrderOrTheLossIsReported) {
    ChildListener other(dir.path(), id);
    Listener here(id, dir.path());
    Sender sender(dir.path());
    auto sent = numbered(10000);
    int dropped = 0;
    for (const auto& text : sent) dropped += sender.send(id, notice(text, "b", "c")).dropped;
    // A last notice that reaches both carries the report of any loss before it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        sent.push_back("end" + std::to_string(attempt));
        const auto report = sender.send(id, notice(sent.back(), "", ""));
        dropped += report.dropped;
        if (report.delivered == 2) break;
        std::this_thread::sleep_for(10ms);
    }

    const int lostHere = expectSentOrReportedLost(sent, [&] { return here.receiveFor(5s); });
    const int lostThere = expectSentOrReportedLost(sent, [&] { return other.next(); });
    EXPECT_EQ(lostHere + lostThere, dropped);
    RecordProperty("lost", lostHere + lostThere);
}

TEST_F(Channel, RefusedMessagesNeverArriveAndForeignGarbageIsSkipped) {
    Listener listener(id, dir.path());
    Sender sender(dir.path());
    EXPECT_THROW(sender.send(id, notice(std::string(kMaxMessageBytes, 'x'), "", "")), ChannelError);
    EXPECT_THROW(sender.send(id, notice("a\tb", "", "")), ChannelError);
    EXPECT_THROW(sender.send("../escape", notice("a", "b", "c")), ChannelError);
    EXPECT_FALSE(listener.receiveFor(100ms));

    // Another program writes a malformed and an oversized datagram straight
    // to the listener's socket: neither arrives, cut or otherwise.
    const auto socketPath = std::filesystem::directory_iterator(dir.path() / "channel" / id)->path();
    const int raw = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    for (const std::string& datagram : {std::string("hello"), "N\ta\tb\t" + std::string(kMaxMessageBytes, 'c')})
        EXPECT_EQ(::sendto(raw, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
                  static_cast<ssize_t>(datagram.size()));
    ::close(raw);
    sender.send(id, notice("good", "", ""));
    EXPECT_EQ(listener.receiveFor(2s)->a, "good");
    EXPECT_EQ(listener.malformedCount(), 2u);
}

// Another user could otherwise read the notices or plant sockets of theirs.
TEST_F(Channel, AChannelFolderThatLeadsElsewhereIsRefused) {
    std::filesystem::create_directories(dir.path() / "channel");
    std::filesystem::create_directories(dir.path() / "elsewhere");
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "channel" / id);
    EXPECT_THROW(Listener(id, dir.path()), ChannelError);
    EXPECT_THROW(Sender(dir.path()).send(id, notice("a", "b", "c")), ChannelError);
}

TEST_F(Channel, NobodyListeningIsNoFailure) {
    Sender sender(dir.path());
    const auto start = Clock::now();
    const auto report = sender.send("TOLVARAPP9999", notice("a", "b", "c"));
    EXPECT_EQ(report.delivered, 0);
    EXPECT_EQ(report.dropped, 0);
    EXPECT_LT(Clock::now() - start, 50ms);
}

TEST_F(Channel, WorksInARuntimeFolderWithALongPath) {
    const auto deep = dir.path() / std::string(100, 'd') / std::string(60, 'e');
    Listener listener(id, deep);
    EXPECT_EQ(Sender(deep).send(id, notice("deep", "", "")).delivered, 1);
    EXPECT_EQ(listener.receiveFor(2s)->a, "deep");
}

TEST_F(Channel, ReadinessFollowsTheQueue) {
    Listener listener(id, dir.path());
    pollfd poll{listener.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&poll, 1, 0), 0);
    Sender(dir.path()).send(id, notice("x", "", ""));
    EXPECT_EQ(::poll(&poll, 1, 2000), 1);
    EXPECT_TRUE(listener.receive());
    EXPECT_EQ(::poll(&poll, 1, 0), 0);
}

TEST(ChannelFolder, RuntimeFolderFollowsTheEnvironment) {
    EXPECT_EQ(runtimeFolder("/x/own", "/run/user/5"), "/x/own");
    EXPECT_EQ(runtimeFolder("", "/run/user/5"), "/run/user/5/tolvar");
    EXPECT_EQ(runtimeFolder(nullptr, "/run/user/5"), "/run/user/5/tolvar");
    EXPECT_EQ(runtimeFolder(nullptr, ""), "/tmp/tolvar-" + std::to_string(::getuid()));
    EXPECT_EQ(runtimeFolder(nullptr, nullptr), "/tmp/tolvar-" + std::to_string(::getuid()));
}

}  // namespace
