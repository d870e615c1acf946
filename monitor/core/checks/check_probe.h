#pragma once
// One check of an application at a time, HTTP(S) or a TCP connect, through
// libcurl's multi interface driven from the caller's poll loop: the caller
// polls the sockets it names and calls service when one is ready or its
// deadline came, so the loop never waits for the peer. Every check ends by
// its time-out; curl keeps that time on the machine's steady clock.
#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "monitor/core/watcher.h"
#include "settings/application_check.h"

namespace tolvar::monitor {

struct CheckOutcome {
    bool ok = false;
    std::string failure{};  // what failed, in the journal's words
    std::chrono::milliseconds duration{};
    // The server's certificate's end, when an HTTPS check read it.
    std::optional<std::chrono::system_clock::time_point> certificateExpiry{};
};

// A page is read up to this many bytes, for its keyword; the rest is not fetched.
inline constexpr std::size_t kCheckBodyLimit = 1 << 20;

class CheckProbe {
public:
    explicit CheckProbe(settings::ApplicationCheck check);
    ~CheckProbe();
    CheckProbe(const CheckProbe&) = delete;
    CheckProbe& operator=(const CheckProbe&) = delete;

    // Begins a check unless one is under way.
    void start();
    bool running() const;
    // The sockets of the check under way, appended to fds.
    void pollEntries(std::vector<pollfd>& fds) const;
    // When service is due though no socket is ready.
    std::optional<TimePoint> nextDeadline() const;
    // Drives the check with what poll said of the entries pollEntries gave
    // (in any order, others ignored); the outcome once the check ended.
    std::optional<CheckOutcome> service(std::span<const pollfd> fds);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvar::monitor
