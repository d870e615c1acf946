// The outbox behind the mail queue: what waits survives the queue, goes out
// the oldest first to the server named at the time, and leaves only when the
// server took it, it is a day old, or it cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "monitor/core/mail_queue.h"
#include "monitor/core/outbox.h"
#include "monitor/core/tests/log_lines.h"
#include "tests/support/task_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::waitFor;

class OutboxTest : public ::testing::Test {
protected:
    struct Sent {
        std::string host, to, message;
    };

    // A queue whose server answers with `answer`; what it took is in sent.
    // The engine reads its mail server at its start: the mails taken over go once it has.
    std::unique_ptr<MailQueue> queue(std::function<SendOutcome()> answer, RetryPolicy policy = {2, 10ms, 20ms},
                                     MailQueue::Store store = &MailQueue::storeInOutbox) {
        auto mails = unsent(std::move(answer), policy, std::move(store));
        mails->sendTakenOver();
        return mails;
    }
    // As the engine has it before it has read the registry.
    std::unique_ptr<MailQueue> unsent(std::function<SendOutcome()> answer, RetryPolicy policy = {2, 10ms, 20ms},
                                      MailQueue::Store store = &MailQueue::storeInOutbox) {
        return std::make_unique<MailQueue>(
            folder, [this] { return MailServer{host, "25", "admin@example.com"}; },
            [this, answer](const MailServer& server, const std::string& to, const std::string& message, int) {
                ++tries;
                const SendOutcome outcome = answer();
                std::lock_guard lock(mutex);
                if (outcome.ok()) sent.push_back({server.host, to, message});
                return outcome;
            },
            [this](const std::string& text, bool error) {
                if (error && onError) onError();
                log.add(text, error);
            },
            policy, [this] { return now(); }, steadyQueueClock(), std::move(store));
    }
    static SendOutcome down() { return {10061, "Connection refused"}; }
    static SendOutcome taken() { return {0, ""}; }

    // Every mail of a test is posted within one millisecond.
    std::chrono::system_clock::time_point now() const { return started + later.load(); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool logged(const std::string& text) {
        std::lock_guard lock(log.mutex);
        return std::any_of(log.lines.begin(), log.lines.end(), [&](const auto& line) { return line.first.find(text) != std::string::npos; });
    }
    std::size_t sentCount() {
        std::lock_guard lock(mutex);
        return sent.size();
    }

    tolvar::testing::TempDir dir;
    const std::filesystem::path folder = dir.path() / "outbox" / "TOLVARAPP0001";
    std::string host = "mail.example.com";
    const std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    std::atomic<std::chrono::hours> later{0h};
    std::function<void()> onError;  // when an error is journaled, before its line is recorded
    std::atomic<int> tries = 0;
    std::mutex mutex;
    std::vector<Sent> sent;
    testing::LogLines log;
};

// A kept file that reads must be what a write gives back; anything else is
// set aside rather than sent altered (or with a time the clock cannot hold).
TEST(WaitingMailFile, ReadsOnlyWhatAWriteGivesBack) {
    const struct {
        const char* what;
        std::string text;
        bool reads;
    } cases[] = {
        {"as written", "posted=1700000000000\nto=a@example.jp\ntitle=T\n\nbody", true},
        {"a title with a CR", "posted=1700000000000\nto=a@example.jp\ntitle=T\r\n\nbody", false},
        {"no recipient", "posted=1700000000000\nto=\ntitle=T\n\nbody", false},
        {"a recipient with a parameter", "posted=1700000000000\nto=a@example.jp NOTIFY=NEVER\ntitle=T\n\nbody", false},
        {"a time past what the clock holds", "posted=30022230202296\nto=a@example.jp\ntitle=T\n\nbody", false},
        {"a negative time", "posted=-1\nto=a@example.jp\ntitle=T\n\nbody", false},
        {"no blank line", "posted=1700000000000\nto=a@example.jp\ntitle=T\nbody", false},
    };
    for (const auto& c : cases) {
        const auto mail = parseWaitingMail(c.text);
        EXPECT_EQ(mail.has_value(), c.reads) << c.what;
        if (mail) {
            EXPECT_EQ(formatWaitingMail(*mail), c.text) << c.what;
        }
    }
}

TEST_F(OutboxTest, WaitingMailsOutliveTheQueueAndGoOutOnceTheOldestFirstToTheServerOfTheTime) {
    auto first = queue(down);
    first->post("a@example.com", "Message-ID: <1@example.com>\r\n\r\nfirst\r\n", "one");
    first->post("b@example.com", "Message-ID: <2@example.com>\r\n\r\nsecond\r\n", "two");
    ASSERT_TRUE(waitFor([&] { return tries >= 2; }));
    first.reset();
    EXPECT_TRUE(logged("ﾒｰﾙは送信待ちに残ります (停止): one"));
    ASSERT_EQ(files().size(), 2u);

    host = "corrected.example.com";
    auto second = queue(taken);
    ASSERT_TRUE(waitFor([&] { return sentCount() == 2; }));
    EXPECT_TRUE(logged("送信待ちのﾒｰﾙ 2 件を引き継ぎました"));
    EXPECT_EQ(sent[0].to, "a@example.com");
    EXPECT_EQ(sent[0].message, "Message-ID: <1@example.com>\r\n\r\nfirst\r\n") << "as posted, its Message-ID kept";
    EXPECT_EQ(sent[1].to, "b@example.com");
    EXPECT_EQ(sent[0].host, "corrected.example.com") << "the server is read at each send";
    EXPECT_TRUE(waitFor([&] { return files().empty(); })) << "removed once taken";
    second.reset();
    EXPECT_EQ(sentCount(), 2u);
}

// A restarted engine reads its registry after it took over its outbox: not
// one of a mail's tries may go to the server it knew before that read.
TEST_F(OutboxTest, MailsTakenOverWaitUntilTheServerIsKnown) {
    auto first = queue(down, {4, 10s});
    first->post("a@example.com", "m", "one");
    ASSERT_TRUE(waitFor([&] { return tries == 1; }));
    first.reset();
    tries = 0;

    auto second = unsent(taken);
    EXPECT_EQ(second->pending(), 1u);
    EXPECT_FALSE(waitFor([&] { return tries > 0; }, 500ms)) << "tried before the server was known";
    second->sendTakenOver();
    ASSERT_TRUE(waitFor([&] { return sentCount() == 1; }));
    EXPECT_EQ(tries, 1);

    // A mail posted first, once the server is known, goes after the one that waited.
    second.reset();
    auto third = queue(down, {2, 10s});
    third->post("b@example.com", "waited", "waited");
    third.reset();
    auto fourth = unsent(taken);
    fourth->post("c@example.com", "new", "new");
    ASSERT_TRUE(waitFor([&] { return sentCount() == 3; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(sent[1].message, "waited");
    EXPECT_EQ(sent[2].message, "new");
}

TEST_F(OutboxTest, AMailTheServerRefusesForADayIsDroppedWithAJournalLine) {
    auto mails = queue(down, {2, 10ms, 10ms});
    mails->post("a@example.com", "m", "one");
    ASSERT_TRUE(waitFor([&] { return logged("ﾒｰﾙを送信できませんでした: one (10061 Connection refused)"); }));
    EXPECT_EQ(files().size(), 1u) << "still waiting after the tries are spent";
    EXPECT_EQ(mails->pending(), 1u);

    later = 24h;
    ASSERT_TRUE(waitFor([&] { return logged("ﾒｰﾙを破棄しました (1 日の間送信できませんでした): one"); }));
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(mails->pending(), 0u);
}

TEST_F(OutboxTest, AFileThatCannotBeReadIsSetAsideAndTheOthersGoOut) {
    std::filesystem::create_directories(folder);
    const WaitingMail good{"", std::chrono::system_clock::now(), "a@example.com", "good", "m"};
    const std::vector<std::pair<std::string, std::string>> files = {
        {"0000000000000001-1-0.mail", "no header at all"},
        {"0000000000000002-1-0.mail", "posted=12\ntitle=t\n\nm"},              // no recipient
        {"0000000000000003-1-0.mail", "posted=soon\nto=a@example.com\ntitle=t\n\nm"},
        {"0000000000000004-1-0.mail", formatWaitingMail(good)},
        {".0000000000000005-1-0.mail.AbCdEf", "a save killed before its end"},
    };
    for (const auto& [name, text] : files) tolvar::testing::writeBytes((folder / name).string(), text);

    auto mails = queue(taken);
    ASSERT_TRUE(waitFor([&] { return sentCount() == 1; }));
    EXPECT_EQ(sent[0].to, "a@example.com");
    EXPECT_EQ(this->files(), (std::vector<std::string>{"0000000000000001-1-0.mail.bad", "0000000000000002-1-0.mail.bad",
                                                       "0000000000000003-1-0.mail.bad"}))
        << "the good one sent, the damaged ones set aside, the torn save removed";
    EXPECT_TRUE(logged("0000000000000002-1-0.mail.bad に退避しました"));
}

// Posting is what the engine's loop does: the outbox is written on the
// queue's own thread, and a stop waits until every mail handed over is there.
TEST_F(OutboxTest, PostingLeavesTheWriteToTheQueuesThreadAndAStopWaitsForIt) {
    std::atomic<bool> entered = false, released = false;
    std::thread::id writer;
    auto mails = queue(down, {2, 10ms, 20ms}, [&](Outbox& outbox, WaitingMail& mail) {
        writer = std::this_thread::get_id();
        entered = true;
        waitFor([&] { return released.load(); }, 10s);
        outbox.add(mail);
    });
    mails->post("a@example.com", "m", "one");
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    EXPECT_NE(writer, std::this_thread::get_id());
    EXPECT_FALSE(std::filesystem::exists(folder) && !files().empty());
    EXPECT_EQ(mails->pending(), 1u) << "waiting while it is written";
    EXPECT_FALSE(mails->waitUntilTried(50ms)) << "not tried before it is written";

    std::atomic<bool> releasedWhenStopped = false;
    std::atomic<pid_t> stopping = 0;
    std::thread stopper([&] {
        stopping = ::gettid();
        mails->stop();
        releasedWhenStopped = released.load();
    });
    // Released once the stop waits: nothing else puts the stopper to sleep.
    ASSERT_TRUE(waitFor([&] { return stopping != 0 && tolvar::testing::asleep(stopping); }));
    released = true;
    stopper.join();
    EXPECT_TRUE(releasedWhenStopped) << "the stop waited for the write";
    EXPECT_EQ(files().size(), 1u);
    EXPECT_TRUE(logged("ﾒｰﾙは送信待ちに残ります (停止): one"));
}

// More than ten in one millisecond, so a sequence without a fixed width would sort them wrong.
TEST_F(OutboxTest, MailsPostedJustBeforeAStopAreInTheOutboxAndGoOutInTheirOrder) {
    constexpr std::size_t kMails = 12;
    auto first = queue(down, {2, 10s});
    for (std::size_t i = 0; i < kMails; ++i) first->post("a@example.com", "mail " + std::to_string(i), "mail");
    first->stop();
    EXPECT_EQ(files().size(), kMails);
    first.reset();

    auto second = queue(taken);
    ASSERT_TRUE(waitFor([&] { return sentCount() == kMails; }));
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < kMails; ++i) EXPECT_EQ(sent[i].message, "mail " + std::to_string(i));
}

TEST_F(OutboxTest, AMailThatCannotBeStoredIsJournaledCountedAndStillSent) {
    tolvar::testing::writeBytes((dir.path() / "outbox").string(), "a file where the folder belongs");
    std::unique_ptr<MailQueue> mails;
    std::atomic<std::uint64_t> countedWhenSaid = 0;
    onError = [&] { countedWhenSaid = mails->failures(); };
    mails = queue(taken);
    mails->post("a@example.com", "m", "one");
    ASSERT_TRUE(mails->waitUntilTried(10s));
    EXPECT_EQ(sentCount(), 1u);
    EXPECT_TRUE(logged("ﾒｰﾙを送信待ちに保存できません: one: "));
    EXPECT_EQ(mails->failures(), 1u);
    EXPECT_EQ(countedWhenSaid.load(), 1u) << "counted before it is said, so a reader woken by the line sees it";
}

TEST_F(OutboxTest, TheWaitingBoundCountsTheMailsNotYetStored) {
    std::atomic<bool> released = false;
    auto mails = queue(down, {2, 10s}, [&](Outbox&, WaitingMail&) { waitFor([&] { return released.load(); }, 10s); });
    for (std::size_t i = 0; i <= MailQueue::kMaxWaiting; ++i)
        mails->post("a@example.com", "m", "mail " + std::to_string(i));
    EXPECT_EQ(mails->pending(), MailQueue::kMaxWaiting);
    EXPECT_EQ(mails->failures(), 1u);
    EXPECT_TRUE(logged("ﾒｰﾙを送信できません (送信待ちが多すぎます): mail 200"));
    released = true;
}

// The administrators (the folder's group) see what waits, others nothing;
// the server's password stays in its own file.
TEST_F(OutboxTest, TheFolderAndItsMailsAreTheGroupsToReadAndHoldNoPassword) {
    const auto modeOf = [](const std::filesystem::path& path) {
        struct stat st{};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    const std::string password = "s3cret-Pa55";
    tolvar::testing::writeBytes(dir.file("smtp-password"), password + "\n");
    const auto queueWithLogin = [&] {
        return std::make_unique<MailQueue>(
            folder, [&] { return MailServer{host, "25", "admin@example.com", {}, {}, "admin", dir.file("smtp-password")}; },
            [this](const MailServer&, const std::string&, const std::string&, int) {
                ++tries;
                return down();
            },
            [this](const std::string& text, bool error) { log.add(text, error); }, RetryPolicy{2, 10s});
    };
    auto mails = queueWithLogin();
    mails->post("a@example.com", "Subject: x\r\n\r\nbody\r\n", "one");
    ASSERT_TRUE(waitFor([&] { return tries == 1; }));
    mails.reset();
    EXPECT_EQ(modeOf(folder), 02750u);
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(modeOf(folder / files()[0]), 0640u);
    EXPECT_EQ(tolvar::testing::readBytes((folder / files()[0]).string()).find(password), std::string::npos);

    // A folder an earlier version made, closed to its group, is opened to it at the start.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    mails = queueWithLogin();
    EXPECT_EQ(modeOf(folder), 02750u);
}

}  // namespace
}  // namespace tolvar::monitor
