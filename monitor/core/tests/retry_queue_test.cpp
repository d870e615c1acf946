// The retry queue behind mails and webhooks: its waits on a clock the test
// moves, lanes that do not wait for each other, its bounds and its stop.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <mutex>

#include "monitor/core/retry_queue.h"
#include "monitor/core/tests/log_lines.h"
#include "tests/support/manual_queue_clock.h"
#include "tests/support/wait_for.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using testing::ManualQueueClock;
using tolvar::testing::waitFor;

// Three tries, a first wait of 100 ms and a longest wait of 300 ms. The waits double up to that
// cap: 100, 200, 300, 300 ms.
constexpr RetryPolicy kPolicy{3, 100ms, 300ms};

// Sends that answer as each destination is told to, counting the tries.
class Destinations {
public:
    // fails: tries that fail before one goes (-1: every one fails).
    void set(const std::string& destination, int fails) {
        std::lock_guard lock(mutex_);
        failsLeft_[destination] = fails;
    }
    // Each try is counted. A destination with no fails left is sent; otherwise the try fails with
    // "503 busy". For example, fails 2 gives two failures and then a send on the third try.
    RetryJob job(const std::string& destination, const std::string& title, bool kept = false) {
        return {destination, title,
                [this, destination](int) {
                    std::lock_guard lock(mutex_);
                    ++tries_[destination];
                    int& left = failsLeft_[destination];
                    if (left == 0) return TryOutcome{TryOutcome::Result::Sent};
                    if (left > 0) --left;
                    return TryOutcome{TryOutcome::Result::Failed, "503 busy"};
                },
                kept};
    }
    // A job whose try waits for the stop.
    static RetryJob hanging(const std::string& destination, const std::string& title) {
        // The try blocks on the cancel descriptor for up to 60 s and ends only once it becomes
        // readable, which the queue's stop brings about.
        return {destination, title, [](int cancelFd) {
                    pollfd wait{cancelFd, POLLIN, 0};
                    ::poll(&wait, 1, 60000);
                    return TryOutcome{TryOutcome::Result::Failed, "cancelled"};
                }};
    }
    int tries(const std::string& destination) {
        std::lock_guard lock(mutex_);
        return tries_[destination];
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> failsLeft_, tries_;
};

class RetryQueueTest : public ::testing::Test {
protected:
    RetryQueue::Log log() {
        return [this](const std::string& text, bool error) { lines.add(text, error); };
    }
    // Waits until the lanes wait on the clock, one of them for a deadline, and gives its distance from now.
    std::chrono::milliseconds nextWait(std::size_t lanes = 1) {
        // The function needs both every lane waiting on the clock and a deadline set. On timeout
        // it returns -1 ms, so the caller's comparison fails instead of reading an empty deadline.
        const bool waiting = waitFor([&] { return clock.waiting() == lanes && clock.nextDeadline(); });
        EXPECT_TRUE(waiting) << "no lane waits for a retry";
        if (!waiting) return -1ms;
        return std::chrono::duration_cast<std::chrono::milliseconds>(*clock.nextDeadline() - clock.now());
    }
    bool logged(const std::string& text) {
        std::lock_guard lock(lines.mutex);
        return std::any_of(lines.lines.begin(), lines.lines.end(), [&](const auto& l) { return l.first == text; });
    }

    ManualQueueClock clock;
    testing::LogLines lines;
    Destinations destinations;
};

TEST_F(RetryQueueTest, RetriesWaitDoublingWaitsOnTheClockAndOnlyTheSpentTriesCount) {
    struct Case {
        const char* what;
        std::string keptAfterTries;
        int fails;
        std::vector<std::chrono::milliseconds> waits;  // before each retry
        int tries;
        std::uint64_t failures;
        std::size_t pendingAfter;
    };
    const Case cases[] = {
        {"goes at the third try", "", 2, {100ms, 200ms}, 3, 0, 0},
        {"given up after its tries", "", -1, {100ms, 200ms}, 3, 1, 0},
        {"kept after its tries, at the longest wait", "。残します", -1, {100ms, 200ms, 300ms, 300ms}, 5, 1, 1},
    };
    // Each case gets a new queue but shares the clock and the log, which is cleared first so the
    // line count below counts only this case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(lines.mutex);
            lines.lines.clear();
        }
        destinations.set(c.what, c.fails);
        RetryQueue queue({"ﾒｰﾙ", c.keptAfterTries}, log(), kPolicy, clock, {});
        ASSERT_TRUE(queue.post(destinations.job(c.what, "t")));
        for (std::size_t i = 0; i < c.waits.size(); ++i) {
            EXPECT_EQ(nextWait(), c.waits[i]) << "before retry " << i + 1;
            // The try count must not move until the clock is advanced, which proves the retries
            // wait on this clock and not on real time.
            EXPECT_EQ(destinations.tries(c.what), static_cast<int>(i) + 1) << "nothing tried before its time";
            clock.advance(c.waits[i]);
            ASSERT_TRUE(waitFor([&] { return destinations.tries(c.what) == static_cast<int>(i) + 2; }));
        }
        // The case is over once nothing is being tried and a single lane waits on the clock.
        ASSERT_TRUE(waitFor([&] { return queue.trying() == 0 && clock.waiting() == 1; }));
        EXPECT_EQ(destinations.tries(c.what), c.tries);
        EXPECT_EQ(queue.failures(), c.failures) << "a job counts once, however often it is tried";
        EXPECT_EQ(queue.pending(), c.pendingAfter);
        EXPECT_TRUE(logged("ﾒｰﾙの送信に失敗しました。100 ms 後に再送します: t (503 busy)"));
        EXPECT_TRUE(logged(c.failures == 0 ? "ﾒｰﾙを送信しました: t"
                                           : "ﾒｰﾙを送信できませんでした: t (503 busy)" + c.keptAfterTries));
        // For the kept case, four waits still give three lines, because retries after the spent
        // tries are not journaled.
        EXPECT_EQ(lines.size(), 3u) << "two retries and the end; quiet after the tries are spent";
    }
}

// All three hanging jobs share one lane and queue behind one another, while each healthy job goes
// out at once in its own lane.
TEST_F(RetryQueueTest, ALaneThatHangsDelaysNoOtherAndTheStopEndsItAtOnce) {
    RetryQueue queue({"Webhook "}, log(), kPolicy, clock, {});
    destinations.set("healthy", 0);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(queue.post(Destinations::hanging("silent", "silent " + std::to_string(i))));
        ASSERT_TRUE(queue.post(destinations.job("healthy", "healthy " + std::to_string(i))));
        ASSERT_TRUE(waitFor([&] { return destinations.tries("healthy") == i; })) << "alert " << i;
    }
    EXPECT_EQ(queue.pending(), 3u) << "the silent lane's three";
    const auto started = std::chrono::steady_clock::now();
    queue.stop();
    // The tries under way poll for up to 60 s, so ending well under 5 s means stop cancelled them.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the try under way was cancelled";
    for (const char* title : {"silent 1", "silent 2", "silent 3"})
        EXPECT_TRUE(logged(std::string("Webhook は送信されませんでした (停止): ") + title)) << title;
    EXPECT_FALSE(queue.post(destinations.job("healthy", "late")));
    EXPECT_TRUE(logged("Webhook を送信できません (停止中です): late"));
}

TEST_F(RetryQueueTest, AStopLeavesAJobKeptOnTheDiskWaitingThereAndSaysSo) {
    destinations.set("smtp", -1);
    {
        RetryQueue queue({"ﾒｰﾙ", "。残します"}, log(), kPolicy, clock, {});
        queue.post(destinations.job("smtp", "stored", true));
        queue.post(destinations.job("smtp", "in memory", false));
        // Both jobs have failed once and a retry deadline is set, so the stop at the end of the
        // block finds them both waiting.
        ASSERT_TRUE(waitFor([&] { return destinations.tries("smtp") == 2 && clock.nextDeadline(); }));
    }
    EXPECT_TRUE(logged("ﾒｰﾙは送信待ちに残ります (停止): stored"));
    EXPECT_TRUE(logged("ﾒｰﾙは送信されませんでした (停止): in memory"));
}

TEST_F(RetryQueueTest, WaitingJobsAndLanesAreBoundedAndAnIdleLaneMakesRoom) {
    // The bounds are 3 waiting jobs and 2 lanes. The idle lane is given up to make room for "b".
    // "c" would be a third lane, and "b2" a fourth waiting job after a1, b1 and a2.
    RetryQueue queue({"Webhook "}, log(), kPolicy, clock, {3, 2});
    destinations.set("idle", 0);
    ASSERT_TRUE(queue.post(destinations.job("idle", "first")));
    ASSERT_TRUE(waitFor([&] { return queue.pending() == 0; }));
    ASSERT_TRUE(queue.post(Destinations::hanging("a", "a1")));
    ASSERT_TRUE(queue.post(Destinations::hanging("b", "b1"))) << "the idle lane made room";
    EXPECT_FALSE(queue.post(Destinations::hanging("c", "c1")));
    EXPECT_TRUE(logged("Webhook を送信できません (送信先が多すぎます): c1"));
    ASSERT_TRUE(queue.post(Destinations::hanging("a", "a2")));
    EXPECT_FALSE(queue.hasRoom());
    EXPECT_FALSE(queue.post(Destinations::hanging("b", "b2")));
    EXPECT_TRUE(logged("Webhook を送信できません (送信待ちが多すぎます): b2"));
    EXPECT_EQ(queue.failures(), 2u);
    EXPECT_EQ(queue.pending(), 3u);
}

}  // namespace
}  // namespace tolvar::monitor
