#pragma once
// The supervisor's picture of its services, from which it answers list and
// queryAll. A listing read from the store and /proc costs about 20 ms of CPU
// at a thousand services, and while a thousand engines start the supervisor
// gets a sliver of the processors: ten times that in waiting. So the states
// are kept in memory and a service is looked at again only when something
// may have changed it: a request carried out here, the end of its process or
// of its keeper (a pidfd), a keeper's record written or removed (inotify on
// the services folder), or a write of its key in the service table by
// another process (a thread of the lowest priority compares the table after
// each write of the store). A service in a passing state (stopping, waiting
// to start again, paused), or whose start by the boot is under way, is looked
// at for every answer; the whole table is read again once the boot has ended.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/supervisor/boot_starts.h"
#include "platform/services.h"
#include "platform/unique_fd.h"

namespace tolvar::supervisor {

class ServiceTable : public ServiceControl {
public:
    // manager's store is followed through a read-only connection of its own.
    explicit ServiceTable(ServiceManager& manager);
    ~ServiceTable() override;
    ServiceTable(const ServiceTable&) = delete;
    ServiceTable& operator=(const ServiceTable&) = delete;

    // Follows the starts the boot tells on the pipe's reading end.
    void followBoot(UniqueFd pipe) { boot_.emplace(std::move(pipe)); }

    void create(std::string_view name, const std::vector<std::string>& command, std::string logFile = {},
                StartType startType = StartType::Demand) override;
    bool remove(std::string_view name) override;
    std::vector<std::string> list() const override;
    std::optional<std::vector<std::string>> command(std::string_view name) const override;
    std::optional<StartType> startType(std::string_view name) const override;
    // One service is looked at directly: as exact as the manager's answer.
    std::optional<ServiceStatus> query(std::string_view name) const override;
    std::vector<std::pair<std::string, ServiceStatus>> queryAll() const override;
    void start(std::string_view name) override;
    void stop(std::string_view name) override;
    void pause(std::string_view name) override;
    void resume(std::string_view name) override;

private:
    struct Entry {
        std::string name;
        ServiceStatus status;
        UniqueFd serviceEnd, keeperEnd;  // pidfds, readable once the process ended
        bool followed = false;  // false: looked at for every answer (no pidfd could be had)
    };
    class StoreFollower;

    void bringUpToDate() const;
    void reloadNames() const;
    void look(Entry& entry) const;    // asks the manager, then follows
    void follow(Entry& entry) const;  // the processes of its status
    template <typename Request>
    void control(std::string_view name, Request request);
    void markChanged(std::string_view name) const;
    void takeEnds() const;
    void takeRecords() const;
    // What the boot told: true when the table is to be read again.
    bool takeBoot() const;
    bool markBootStarts() const;  // false when one of them is not in the table

    ServiceManager& manager_;
    std::unique_ptr<StoreFollower> follower_;
    // What an answer reads; const calls bring it up to date first.
    mutable std::vector<Entry> entries_;
    mutable std::unordered_map<std::string, std::size_t> byName_;  // folded name -> index
    mutable std::unordered_map<pid_t, std::size_t> byKeeper_;
    mutable std::vector<bool> stale_;
    mutable bool loaded_ = false;
    mutable std::optional<BootStarts> boot_;
    UniqueFd ends_;     // epoll over the entries' pidfds
    UniqueFd records_;  // inotify on the keepers' records
};

}  // namespace tolvar::supervisor
