#pragma once
// Mails go out on a thread of their own, so a mail server that is down, slow
// or refusing never holds up the watching. Each mail waits in an outbox on
// the disk until the server took it, so a stop, a crash or a restart of the
// machine loses none; after a crash between the server's answer and the
// removal of the file it goes out twice, with the same Message-ID. A failed
// mail is tried again after a growing wait, and dropped once it is a day old.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "monitor/core/outbox.h"
#include "monitor/core/send_mail.h"

namespace tolvar::monitor {

struct RetryPolicy {
    int attempts = 4;                            // tries before the failure is journaled
    std::chrono::milliseconds firstWait{5000};   // doubled after each retry
    std::chrono::milliseconds longestWait{600000};  // ... up to this, until the mail is dropped
};

class MailQueue {
public:
    using Sender = std::function<SendOutcome(const MailServer&, const std::string& to, const std::string& message,
                                             int cancelFd)>;
    using Log = std::function<void(const std::string& text, bool error)>;
    // The mail server as the settings name it at the time of a send.
    using CurrentServer = std::function<MailServer()>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // Mails waiting beyond this are refused (and logged), which bounds memory and the outbox.
    static constexpr std::size_t kMaxWaiting = 200;
    // A mail not taken by the server within this time after it was posted is dropped.
    static constexpr std::chrono::hours kKeptFor{24};

    // Takes over the mails waiting in the outbox folder and sends them, the oldest first.
    MailQueue(std::filesystem::path outbox, CurrentServer server, Sender sender, Log log, RetryPolicy policy = {},
              WallClock wallClock = &std::chrono::system_clock::now);
    ~MailQueue();  // stop()
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // Stores the mail in the outbox; never waits for the network.
    void post(std::string to, std::string message, std::string title);
    // Cancels the transfer under way and ends the thread; waiting mails stay in the outbox.
    void stop();
    // Mails posted and not yet sent or given up.
    std::size_t pending() const;
    // Mails that failed, each once: refused when posted, out of tries (they
    // stay in the outbox for the day), or dropped before their tries were
    // spent. Only grows; every one is also journaled as an error.
    std::uint64_t failures() const { return failures_; }

private:
    struct Job {
        WaitingMail mail;
        int attempt = 0;
        std::chrono::steady_clock::time_point due;
    };
    void takeOver();
    void work();
    // Sends the job, or drops it when it is too old; the failure when it is to be tried again.
    std::optional<SendOutcome> attempt(Job& job);
    std::chrono::milliseconds waitAfter(int attempts) const;
    void log(const std::string& text, bool error);

    CurrentServer server_;
    Sender sender_;
    Log log_;
    RetryPolicy policy_;
    WallClock wallClock_;
    Outbox outbox_;  // used by the posting thread; the worker only removes files
    int cancelFd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::atomic<std::uint64_t> failures_{0};
    std::thread thread_;
};

}  // namespace tolvar::monitor
