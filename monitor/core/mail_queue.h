#pragma once
// Mails go out on a thread of their own, so a mail server that is down, slow
// or refusing never holds up the watching. A failed mail is tried again after
// a growing wait; one that fails every time is logged with the last answer.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/core/send_mail.h"

namespace tolvar::monitor {

struct RetryPolicy {
    int attempts = 4;                         // the first try and the retries
    std::chrono::milliseconds firstWait{5000};  // doubled after each retry
};

class MailQueue {
public:
    using Sender = std::function<SendOutcome(const MailServer&, const std::string& to, const std::string& message,
                                             int cancelFd)>;
    using Log = std::function<void(const std::string& text, bool error)>;

    // Mails waiting beyond this are refused (and logged), which bounds memory.
    static constexpr std::size_t kMaxWaiting = 200;

    MailQueue(Sender sender, Log log, RetryPolicy policy = {});
    ~MailQueue();  // stop()
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // Never waits for the network.
    void post(const MailServer& server, std::string to, std::string message, std::string title);
    // Cancels the transfer under way and ends the thread; waiting mails are logged as not sent.
    void stop();
    // Mails posted and not yet sent or given up.
    std::size_t pending() const;

private:
    struct Job {
        MailServer server;
        std::string to, message, title;
        int attempt = 0;
        std::chrono::steady_clock::time_point due;
    };
    void work();

    Sender sender_;
    Log log_;
    RetryPolicy policy_;
    int cancelFd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tolvar::monitor
