#pragma once
// One deadline for a whole request head, from the moment a connection may
// send it (its start, or the end of its previous answer), however the bytes
// trickle in: a socket still owing its request at the deadline is shut down,
// so a slow client cannot hold a connection place for long.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tolvar::web {

class RequestDeadlines {
public:
    explicit RequestDeadlines(std::chrono::milliseconds limit);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // The socket owes a request from now on.
    void arm(int socket);
    // Its request has come, or it closes. Call it before the socket is
    // closed, so that a number used again is never shut down.
    void disarm(int socket);

private:
    void run();

    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::chrono::steady_clock::time_point> due_;  // socket: its deadline
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace tolvar::web
