#pragma once
// Mails go out on a lane of the retry queue, so a mail server that is down,
// slow or refusing never holds up the watching or the webhooks. Each mail
// waits in an outbox on the disk until the server took it, so a stop, a
// crash or a restart of the machine loses none; after a crash between the
// server's answer and the removal of the file it goes out twice, with the
// same Message-ID. A failed mail is tried again after a growing wait, and
// dropped once it is a day old.
//
// The outbox is written by a thread of the queue's own, in the order posted,
// so that posting, which the engine's loop does, never waits for the disk.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/core/outbox.h"
#include "monitor/core/queue_clock.h"
#include "monitor/core/retry_queue.h"
#include "monitor/core/send_mail.h"

namespace tolvar::monitor {

class MailQueue {
public:
    using Sender = std::function<SendOutcome(const MailServer&, const std::string& to, const std::string& message,
                                             int cancelFd)>;
    using Log = RetryQueue::Log;
    // The mail server as the settings name it at the time of a send.
    using CurrentServer = std::function<MailServer()>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    // Writes a mail into the outbox and sets its file; throws when it cannot.
    using Store = std::function<void(Outbox& outbox, WaitingMail& mail)>;

    // Mails waiting beyond this are refused (and logged), which bounds memory and the outbox.
    static constexpr std::size_t kMaxWaiting = 200;
    // A mail not taken by the server within this time after it was posted is dropped.
    static constexpr std::chrono::hours kKeptFor{24};

    // Takes over the mails waiting in the outbox folder; they are sent, the
    // oldest first, once sendTakenOver() or post() is called. Retries wait on clock.
    MailQueue(std::filesystem::path outbox, CurrentServer server, Sender sender, Log log, RetryPolicy policy = {},
              WallClock wallClock = &std::chrono::system_clock::now, QueueClock& clock = steadyQueueClock(),
              Store store = &storeInOutbox);
    ~MailQueue();  // stop()
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // Sends the mails taken over, once the mail server's settings were read:
    // a try before would be spent on a server of nobody's choosing.
    void sendTakenOver();
    // Hands the mail to the outbox's thread, after the mails taken over;
    // never waits for the disk or the network.
    void post(std::string to, std::string message, std::string title);
    // Lets every mail posted reach the outbox, then cancels the transfer under
    // way and ends the lane; waiting mails stay in the outbox.
    void stop();
    // Mails posted or taken over and not yet sent or given up.
    std::size_t pending() const;
    // Of those, the ones whose tries are not spent yet.
    std::size_t trying() const;
    // Waits, in real time, until every mail went or spent its tries, or bound passed.
    bool waitUntilTried(std::chrono::milliseconds bound);
    // Mails that failed, each once: refused when posted, out of tries (they
    // stay in the outbox for the day), or dropped before their tries were
    // spent; and each that could not be written into the outbox (it is still
    // sent, but a restart would lose it). Only grows; every one is also
    // journaled as an error.
    std::uint64_t failures() const { return queue_.failures() + storeFailures_; }

    static void storeInOutbox(Outbox& outbox, WaitingMail& mail) { outbox.add(mail); }

private:
    void takeOver();
    void sendTakenOverLocked();
    RetryJob jobOf(WaitingMail mail);
    // The outbox's thread: stores each mail handed to it, then queues it for the server.
    void storeAll();

    CurrentServer server_;
    Sender sender_;
    Log log_;
    WallClock wallClock_;
    Store store_;
    Outbox outbox_;  // written by the outbox's thread; the lane only removes files
    std::atomic<std::uint64_t> storeFailures_{0};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WaitingMail> takenOver_;  // until the server is known
    std::deque<WaitingMail> toStore_;
    std::size_t storing_ = 0;  // handed to the outbox's thread and not yet queued, the one under way included
    bool stopping_ = false;
    std::thread storer_;  // started at the first post

    RetryQueue queue_;  // last: its lane uses the members above until it ends
};

}  // namespace tolvar::monitor
