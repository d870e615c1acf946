#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

    void refusedNeverArriveAndGarbageIsSkipped(ListenerDrain drain);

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

    // How many datagrams a socket holds depends on the machine
    // (net.unix.max_dgram_qlen, buffer sizes): send until the first is
    // dropped, then 200 more, each timed.
    std::vector<std::string> sent;
    int dropped = 0;
    for (int n = 0; n < 100000 && dropped == 0; ++n) {
        sent.push_back("fill" + std::to_string(n));
        dropped += sender.send(id, notice(sent.back(), "", "")).dropped;
    }
    ASSERT_GT(dropped, 0) << "the stalled listener's socket never filled";

    auto slowest = Clock::duration::zero();
    const auto start = Clock::now();
    for (const auto& text : numbered(200)) {
        sent.push_back(text);
        const auto before = Clock::now();
        dropped += sender.send(id, notice(text, "", "")).dropped;
        slowest = std::max(slowest, Clock::now() - before);
    }
    // Bounds with room for a busy machine's scheduling; a send that waited
    // for the stalled listener each time would take a full wait for each of 200.
    EXPECT_LT(slowest, kSendWaitLimit + 250ms);
    EXPECT_LT(Clock::now() - start, 200 * kSendWaitLimit) << "less than a full wait for each of 200";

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
    for (const ListenerDrain drain : {ListenerDrain::OwnThread, ListenerDrain::Caller}) {
        SCOPED_TRACE(drain == ListenerDrain::Caller ? "drained by the caller" : "drained by its thread");
        std::filesystem::remove_all(dir.path() / "channel");
        refusedNeverArriveAndGarbageIsSkipped(drain);
    }
}

void Channel::refusedNeverArriveAndGarbageIsSkipped(ListenerDrain drain) {
    Listener listener(id, dir.path(), {}, ListenerRole::Window, drain);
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

// Another user could otherwise read the notices, plant sockets of theirs, or
// lead a sender to remove files elsewhere. Each layout holds a planted
// "socket" (a plain file) where a link or a foreign folder leads; neither end
// may open the channel, and the file stays.
TEST_F(Channel, AFolderThatLeadsElsewhereOrIsAnotherUsersIsRefused) {
    namespace fs = std::filesystem;
    const fs::path run = dir.path() / "run";
    const fs::path elsewhere = dir.path() / "elsewhere";
    constexpr uid_t kNobody = 65534;
    const struct {
        const char* layout;
        fs::path planted;       // where the planted file lies
        bool foreign;           // the runtime folder is made another user's
        void (*make)(const fs::path& run, const fs::path& elsewhere, const std::string& id);
    } cases[] = {
        {"the identifier's folder is a link", elsewhere,
         false,
         [](const fs::path& runtime, const fs::path& target, const std::string& notifyId) {
             fs::create_directories(runtime / "channel");
             fs::create_directory_symlink(target, runtime / "channel" / notifyId);
         }},
        {"the channel folder is a link", elsewhere / id,
         false,
         [](const fs::path& runtime, const fs::path& target, const std::string&) {
             fs::create_directories(runtime);
             fs::create_directory_symlink(target, runtime / "channel");
         }},
        {"the runtime folder is a link", elsewhere / "channel" / id,
         false,
         [](const fs::path& runtime, const fs::path& target, const std::string&) {
             fs::create_directory_symlink(target, runtime);
         }},
        {"another user's runtime folder whose channel folder is a link", elsewhere / id,
         true,
         [](const fs::path& runtime, const fs::path& target, const std::string&) {
             fs::create_directories(runtime);
             fs::create_directory_symlink(target, runtime / "channel");
         }},
        {"another user's runtime folder", run / "channel" / id,
         true,
         [](const fs::path& runtime, const fs::path&, const std::string& notifyId) {
             fs::create_directories(runtime / "channel" / notifyId);
         }},
    };
    for (const auto& [layout, planted, foreign, make] : cases) {
        SCOPED_TRACE(layout);
        fs::remove_all(run);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        make(run, elsewhere, id);
        fs::create_directories(planted);
        tolvar::testing::writeBytes((planted / "planted.sock").string(), "not a socket");
        if (foreign && ::geteuid() != 0) continue;  // only root gives a folder away
        if (foreign) {
            ASSERT_EQ(::lchown(run.c_str(), kNobody, kNobody), 0);
        }
        EXPECT_THROW(Listener(id, run), ChannelError);
        EXPECT_THROW(Sender(run).send(id, notice("a", "b", "c")), ChannelError);
        EXPECT_TRUE(fs::exists(planted / "planted.sock"));
    }
}

// The umask is not asked: under 000 it would open the notices to everyone.
TEST_F(Channel, FoldersItMakesAreClosedToOthersWhateverTheUmask) {
    const auto run = dir.path() / "run";
    const mode_t before = ::umask(0);
    {
        Listener listener(id, run);
    }
    ::umask(before);
    for (const auto& folder : {run, run / "channel", run / "channel" / id}) {
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

// Out of file descriptors, a sender cannot connect to every listener: those
// miss the message, are tried again, and are told of the loss once reached.
TEST_F(Channel, ListenersASenderCannotReachMissTheMessageAndLearnOfIt) {
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = 0; i < 10; ++i) listeners.push_back(std::make_unique<Listener>(id, dir.path()));
    Sender sender(dir.path());
    rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree + 4);  // the folders, and a few listeners
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const auto first = sender.send(id, notice("first", "", ""));
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_GT(first.unreachable, 0);
    EXPECT_EQ(first.delivered + first.unreachable, 10);
    EXPECT_EQ(first.unreachableReason, std::strerror(EMFILE));

    EXPECT_EQ(sender.send(id, notice("second", "", "")).delivered, 10);
    int told = 0;
    for (auto& listener : listeners) {
        const auto message = listener->receiveFor(2s);
        ASSERT_TRUE(message);
        if (message->kind == MessageKind::Lost) {
            EXPECT_EQ(message->code, 1);
            ++told;
        } else {
            EXPECT_EQ(message->a, "first");
        }
        EXPECT_EQ(listener->receiveFor(2s)->a, "second");
    }
    EXPECT_EQ(told, first.unreachable);
}

// Heartbeats and test actions are the engine's; notices are for everyone.
TEST_F(Channel, HeartbeatsReachOnlyEngines) {
    Listener window(id, dir.path());
    Listener engine(id, dir.path(), {}, ListenerRole::Engine);
    Sender sender(dir.path());
    for (const auto& message : {alive(true, 1000, 2000), testAction(2)}) {
        const auto report = sender.send(id, message);
        EXPECT_EQ(report.delivered, 1);
        EXPECT_EQ(report.engines, 1);
        EXPECT_EQ(engine.receiveFor(2s), message);
    }
    EXPECT_EQ(sender.send(id, notice("all", "", "")).delivered, 2);
    EXPECT_EQ(window.receiveFor(2s)->a, "all") << "the window got nothing before the notice";
    EXPECT_EQ(engine.receiveFor(2s)->a, "all");
    struct stat info;
    ASSERT_EQ(::stat((dir.path() / "channel" / id / ("engine-" + std::to_string(::getpid()) + ".sock")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u);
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
    for (const ListenerDrain drain : {ListenerDrain::OwnThread, ListenerDrain::Caller}) {
        SCOPED_TRACE(drain == ListenerDrain::Caller ? "drained by the caller" : "drained by its thread");
        Listener listener(id, dir.path(), {}, ListenerRole::Engine, drain);
        pollfd poll{listener.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&poll, 1, 0), 0);
        Sender sender(dir.path());
        for (const auto& text : {"x", "y"}) sender.send(id, notice(text, "", ""));
        EXPECT_EQ(::poll(&poll, 1, 2000), 1);
        EXPECT_EQ(listener.receive()->a, "x");
        EXPECT_EQ(::poll(&poll, 1, 2000), 1) << "one more waiting";
        EXPECT_EQ(listener.receive()->a, "y");
        EXPECT_FALSE(listener.receive());
        EXPECT_EQ(::poll(&poll, 1, 0), 0);
    }
}


}  // namespace

namespace {

int inotifyInstances() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify") ++count;
    }
    return count;
}

}  // namespace

// An account has few inotify instances (128 by default) for all its engines;
// a sender takes none, and still finds listeners that come and go, also in a
// channel folder made again after it was removed.
TEST_F(Channel, ASenderFollowsListenersThatComeAndGoWithNoInotifyInstance) {
    const int before = inotifyInstances();
    Sender sender(dir.path());
    EXPECT_EQ(sender.send(id, notice("t", "a", "nobody yet")).delivered, 0);
    auto first = std::make_unique<Listener>(id, dir.path());
    EXPECT_EQ(sender.send(id, notice("t", "a", "one")).delivered, 1);
    auto second = std::make_unique<Listener>(id, dir.path());
    EXPECT_EQ(sender.send(id, notice("t", "a", "two")).delivered, 2);
    EXPECT_EQ(second->receiveFor(5s)->c, "two");
    EXPECT_EQ(first->receiveFor(5s)->c, "one");

    first.reset();
    second.reset();
    std::filesystem::remove_all(dir.path() / "channel" / id);
    Listener third(id, dir.path());
    EXPECT_EQ(sender.send(id, notice("t", "a", "three")).delivered, 1);
    const auto got = third.receiveFor(5s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->c, "three");
    EXPECT_EQ(inotifyInstances(), before);
}
