#include "monitor/supervisor/service_table.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/ascii_case.h"
#include "platform/inotify_events.h"
#include "platform/registry.h"
#include "platform/store_watch.h"

namespace tolvar::supervisor {

namespace {

// A process's pidfd; -1 for pid 0 or a process already gone.
int endOf(pid_t pid) { return pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1; }

bool passing(ServiceState state) { return state != ServiceState::Running && state != ServiceState::Stopped; }

bool sameValues(const std::vector<RegistryValue>& a, const std::vector<RegistryValue>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data) return false;
    }
    return true;
}

// The least time between two reads of the whole table by the follower.
constexpr std::chrono::milliseconds kCompareGap{250};

// The keeper's pid in the name of its record, "keeper-PID.state"; 0 for other names.
pid_t keeperOfRecord(std::string_view name) {
    constexpr std::string_view head = "keeper-", tail = ".state";
    if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size()) return 0;
    pid_t pid = 0;
    for (char c : name.substr(head.size(), name.size() - head.size() - tail.size())) {
        if (c < '0' || c > '9' || pid > 100000000) return 0;  // no pid has that many digits
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

}  // namespace

// Compares the service table with what it held after each write of the store,
// on a thread at the lowest priority and through a connection of its own,
// so that neither its reads nor its waits for the processor come before an
// answer.
class ServiceTable::StoreFollower {
public:
    explicit StoreFollower(const std::string& storePath)
        : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        try {
            reader_ = std::make_unique<Registry>(storePath, Registry::ReadOnly{});
            // Watched before the first look, so that no write after it goes unseen.
            if (inotify_.get() < 0 || wake_.get() < 0) return;
            store_.emplace(inotify_.get(), storePath);
            if (!store_->ok()) return;
            known_ = snapshot();
        } catch (const std::exception&) {
            return;
        }
        following_ = true;
    }

    // The thread begins with the first answer: the supervisor forks its boot
    // before it has any thread.
    void begin() {
        if (following_ && !thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }

    ~StoreFollower() {
        if (thread_.joinable()) {
            thread_.request_stop();
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
        }
    }

    // False when writes of others cannot be followed: every service is then
    // looked at for every answer.
    bool following() const { return following_; }

    // The services whose keys changed since the last call (folded names);
    // reload is set when services came or went.
    // Never waits for the thread, which the scheduler may hold back long
    // while it has the lock: what it is handing over comes with the next call.
    std::set<std::string> take(bool& reload) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return {};
        reload = reload || reload_;
        reload_ = false;
        return std::exchange(changed_, {});
    }

private:
    using Table = std::map<std::string, std::vector<RegistryValue>>;

    Table snapshot() const {
        Table table;
        for (auto& [name, values] : reader_->subkeyValues(ServiceManager::kServicesKey))
            table.emplace(asciiLower(name), std::move(values));
        return table;
    }

    void run(std::stop_token stop) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        while (!stop.stop_requested()) {
            pollfd ready[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0 && errno != EINTR) break;
            if (ready[1].revents) break;
            bool changed = false;
            drainInotify(inotify_.get(), [&](const inotify_event& event) {
                if (store_->changed(event)) changed = true;
            });
            if (!changed) continue;
            compare();
            // A burst of writes (a boot records each start in several) is read
            // once in a while: each read of the table costs about as much as a
            // listing did, and counts against the supervisor's share of the
            // processors, its answers' included.
            pollfd wake{wake_.get(), POLLIN, 0};
            if (::poll(&wake, 1, static_cast<int>(kCompareGap.count())) > 0) break;
        }
    }

    void compare() {
        Table now;
        try {
            now = snapshot();
        } catch (const std::exception&) {
            std::lock_guard lock(mutex_);
            reload_ = true;
            return;
        }
        std::set<std::string> changed;
        bool reload = now.size() != known_.size();
        for (const auto& [name, values] : now) {
            const auto was = known_.find(name);
            if (was == known_.end()) reload = true;
            else if (!sameValues(was->second, values)) changed.insert(name);
        }
        known_ = std::move(now);
        std::lock_guard lock(mutex_);
        changed_.merge(changed);
        reload_ = reload_ || reload;
    }

    UniqueFd inotify_, wake_;
    std::optional<StoreWatch> store_;
    std::unique_ptr<Registry> reader_;
    Table known_;
    bool following_ = false;
    std::mutex mutex_;
    std::set<std::string> changed_;
    bool reload_ = false;
    std::jthread thread_;  // last: ends before the rest goes
};

ServiceTable::ServiceTable(ServiceManager& manager)
    : manager_(manager),
      ends_(::epoll_create1(EPOLL_CLOEXEC)),
      records_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    std::error_code ignored;
    std::filesystem::create_directories(manager_.servicesFolder(), ignored);
    if (records_.get() >= 0 &&
        ::inotify_add_watch(records_.get(), manager_.servicesFolder().c_str(), IN_MOVED_TO | IN_DELETE) < 0)
        records_.reset();
    follower_ = std::make_unique<StoreFollower>(manager_.storePath());
    // Read now, before the boot's starts want the processors too; a store
    // that cannot be read now is read at the first answer.
    try {
        reloadNames();
    } catch (const std::exception&) {
        loaded_ = false;
    }
}

ServiceTable::~ServiceTable() = default;

void ServiceTable::reloadNames() const {
    entries_.clear();
    byName_.clear();
    byKeeper_.clear();
    for (auto& [name, status] : manager_.queryAll()) {
        byName_[asciiLower(name)] = entries_.size();
        Entry& entry = entries_.emplace_back();
        entry.name = std::move(name);
        entry.status = status;
    }
    stale_.assign(entries_.size(), false);
    // A process that ended since it was seen has no pidfd to give: looked at again.
    for (Entry& entry : entries_) follow(entry);
    loaded_ = true;
}

void ServiceTable::look(Entry& entry) const {
    const std::optional<ServiceStatus> status = manager_.query(entry.name);
    if (!status) {  // gone behind our back
        loaded_ = false;
        return;
    }
    if (entry.status.supervisorPid > 0) byKeeper_.erase(entry.status.supervisorPid);
    entry.status = *status;
    follow(entry);
}

void ServiceTable::follow(Entry& entry) const {
    const std::size_t index = static_cast<std::size_t>(&entry - entries_.data());
    const ServiceStatus& status = entry.status;
    entry.serviceEnd.reset(endOf(status.pid));
    entry.keeperEnd.reset(endOf(status.supervisorPid));
    entry.followed = ends_.get() >= 0 && (status.pid == 0 || entry.serviceEnd.get() >= 0) &&
                     (status.supervisorPid == 0 || entry.keeperEnd.get() >= 0);
    for (int which : {0, 1}) {
        const int fd = which == 0 ? entry.serviceEnd.get() : entry.keeperEnd.get();
        if (fd < 0) continue;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = index * 2 + static_cast<std::size_t>(which);
        if (::epoll_ctl(ends_.get(), EPOLL_CTL_ADD, fd, &event) != 0) entry.followed = false;
    }
    if (status.supervisorPid > 0) byKeeper_[status.supervisorPid] = index;
}

void ServiceTable::takeEnds() const {
    epoll_event events[64];
    int n = 0;
    do {
        n = ::epoll_wait(ends_.get(), events, 64, 0);
        for (int i = 0; i < n; ++i) {
            const std::size_t index = static_cast<std::size_t>(events[i].data.u64 / 2);
            if (index < stale_.size()) stale_[index] = true;
        }
    } while (n == 64);
}

void ServiceTable::takeRecords() const {
    drainInotify(records_.get(), [&](const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) stale_.assign(stale_.size(), true);
        if (event.len == 0) return;
        if (const auto found = byKeeper_.find(keeperOfRecord(event.name)); found != byKeeper_.end())
            stale_[found->second] = true;
    });
}

bool ServiceTable::takeBoot() const {
    if (!boot_) return false;
    const BootStarts::Told told = boot_->take();
    if (told.bootOver) boot_.reset();
    for (const std::string& name : told.ended) {
        if (const auto found = byName_.find(name); found != byName_.end()) stale_[found->second] = true;
    }
    // Whatever a full pipe lost, the table is whole again.
    return told.bootOver;
}

bool ServiceTable::markBootStarts() const {
    if (!boot_) return true;
    bool all = true;
    for (const std::string& name : boot_->underWay()) {
        if (const auto found = byName_.find(name); found != byName_.end()) stale_[found->second] = true;
        else all = false;
    }
    return all;
}

void ServiceTable::bringUpToDate() const {
    follower_->begin();
    // Without the follower no write of another process is seen: every answer reads the whole table.
    bool reload = !loaded_ || !follower_->following();
    const std::set<std::string> changed = follower_->take(reload);
    if (takeBoot()) reload = true;
    if (reload) reloadNames();
    for (const std::string& name : changed) {
        if (const auto found = byName_.find(name); found != byName_.end()) stale_[found->second] = true;
    }
    // A start of a service created after the last read: read once more.
    if (!markBootStarts() && !reload) {
        reloadNames();
        markBootStarts();
    }
    takeEnds();
    if (records_.get() >= 0) takeRecords();
    const bool blind = records_.get() < 0;
    for (std::size_t i = 0; i < entries_.size() && loaded_; ++i) {
        Entry& entry = entries_[i];
        if (blind || stale_[i] || !entry.followed || passing(entry.status.currentState)) {
            stale_[i] = false;
            look(entry);
        }
    }
    if (!loaded_) reloadNames();  // a service went while we looked
}

void ServiceTable::markChanged(std::string_view name) const {
    if (const auto found = byName_.find(asciiLower(name)); found != byName_.end()) stale_[found->second] = true;
    else loaded_ = false;  // one the table has not met yet
}

void ServiceTable::create(std::string_view name, const std::vector<std::string>& command, std::string logFile,
                          StartType startType) {
    loaded_ = false;
    manager_.create(name, command, std::move(logFile), startType);
}

bool ServiceTable::remove(std::string_view name) {
    loaded_ = false;
    return manager_.remove(name);
}

std::vector<std::string> ServiceTable::list() const {
    bringUpToDate();
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const Entry& entry : entries_) names.push_back(entry.name);
    return names;
}

std::optional<std::vector<std::string>> ServiceTable::command(std::string_view name) const {
    return manager_.command(name);
}

std::optional<StartType> ServiceTable::startType(std::string_view name) const { return manager_.startType(name); }

std::optional<ServiceStatus> ServiceTable::query(std::string_view name) const { return manager_.query(name); }

std::vector<std::pair<std::string, ServiceStatus>> ServiceTable::queryAll() const {
    bringUpToDate();
    std::vector<std::pair<std::string, ServiceStatus>> all;
    all.reserve(entries_.size());
    for (const Entry& entry : entries_) all.emplace_back(entry.name, entry.status);
    return all;
}

// Whatever a control request did, or failed halfway to do, the service is looked at again.
template <typename Request>
void ServiceTable::control(std::string_view name, Request request) {
    struct Mark {
        const ServiceTable& table;
        std::string_view name;
        ~Mark() { table.markChanged(name); }
    } mark{*this, name};
    request();
}

void ServiceTable::start(std::string_view name) { control(name, [&] { manager_.start(name); }); }
void ServiceTable::stop(std::string_view name) { control(name, [&] { manager_.stop(name); }); }
void ServiceTable::pause(std::string_view name) { control(name, [&] { manager_.pause(name); }); }
void ServiceTable::resume(std::string_view name) { control(name, [&] { manager_.resume(name); }); }

}  // namespace tolvar::supervisor
