#pragma once
// The boot runs in a process of its own and writes the service table through
// a connection of its own, which the supervisor would see only by reading the
// whole table again. So the boot tells it on a pipe which start begins
// ("+NAME") and which has ended ("-NAME"), one line each: the supervisor
// looks at a service while its start is under way, and once more after it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_set>
#include <vector>

#include "platform/service_control.h"
#include "platform/unique_fd.h"

namespace tolvar::supervisor {

// The pipe: made before the boot's fork, each end kept by one side.
struct BootPipe {
    BootPipe();  // throws std::runtime_error when no pipe can be had
    UniqueFd reading, writing;
};

// The boot's side: the services it starts, told on the pipe. A line the pipe
// has no room for is lost, never waited for: the supervisor reads the whole
// table once the boot has ended.
class ToldStarts : public ServiceControl {
public:
    ToldStarts(ServiceControl& services, int pipe) : services_(services), pipe_(pipe) {}

    void create(std::string_view name, const std::vector<std::string>& command, std::string logFile = {},
                StartType startType = StartType::Demand) override {
        services_.create(name, command, std::move(logFile), startType);
    }
    bool remove(std::string_view name) override { return services_.remove(name); }
    std::vector<std::string> list() const override { return services_.list(); }
    std::optional<std::vector<std::string>> command(std::string_view name) const override {
        return services_.command(name);
    }
    std::optional<StartType> startType(std::string_view name) const override { return services_.startType(name); }
    std::optional<ServiceStatus> query(std::string_view name) const override { return services_.query(name); }
    std::vector<std::pair<std::string, ServiceStatus>> queryAll() const override { return services_.queryAll(); }
    void start(std::string_view name) override;
    void stop(std::string_view name) override { services_.stop(name); }
    void pause(std::string_view name) override { services_.pause(name); }
    void resume(std::string_view name) override { services_.resume(name); }

private:
    void tell(char what, std::string_view name) const;

    ServiceControl& services_;
    int pipe_;
};

// The supervisor's side: the starts under way, by folded name.
class BootStarts {
public:
    explicit BootStarts(UniqueFd pipe);

    struct Told {
        std::vector<std::string> ended;  // folded names whose starts ended since the last call
        bool bootOver = false;           // the boot ended since the last call
    };
    // What the boot told since the last call; never waits.
    Told take();
    const std::unordered_set<std::string>& underWay() const { return underWay_; }

private:
    void takeLine(std::string_view line, Told& told);

    UniqueFd pipe_;
    std::string partial_;
    std::unordered_set<std::string> underWay_;
};

}  // namespace tolvar::supervisor
