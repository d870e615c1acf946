#pragma once
// The time the retry queue's lanes wait on. Given to the queue, so that the
// engine's clock drives it and tests move it themselves; each lane waits on
// a descriptor of its own, so many threads wait on one clock at once.
#include <chrono>
#include <optional>

namespace tolvar::monitor {

using QueueTime = std::chrono::steady_clock::time_point;

class QueueClock {
public:
    virtual ~QueueClock() = default;
    virtual QueueTime now() const = 0;
    // Returns once wakeFd is readable (it is not read) or deadline, if any,
    // has come on this clock; it may return sooner. Safe from several threads.
    virtual void waitUntil(int wakeFd, std::optional<QueueTime> deadline) = 0;
};

// Waits for fd with poll(2), at most until deadline on the machine's steady clock.
void pollUntil(int fd, std::optional<QueueTime> deadline);

// The machine's steady clock; holds nothing, so one serves every queue.
class SteadyQueueClock final : public QueueClock {
public:
    QueueTime now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(int wakeFd, std::optional<QueueTime> deadline) override { pollUntil(wakeFd, deadline); }
};

// For the queues of a program that gives none.
QueueClock& steadyQueueClock();

}  // namespace tolvar::monitor
