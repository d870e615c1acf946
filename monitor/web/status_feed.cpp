/*
 * Keeps the applications' status as a versioned, immutable, shared snapshot and wakes waiters when
 * it changes. The constructor reads the status once (version 1) and starts a thread that polls
 * three descriptors: the engines' status watch, an inotify watch on the settings file's folder,
 * and an eventfd. On any wake, or when the rescan timeout expires, the thread reads everything
 * again and publishes a new snapshot only if the list differs. Readers take the pointer under the
 * mutex, and waitChange blocks on the condition variable. stop sets the flag, notifies waiters and
 * writes the eventfd so the thread leaves poll; the destructor joins it.
 */
#include "monitor/web/status_feed.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <cstdint>

#include "platform/inotify_events.h"

namespace tolvar::web {

StatusFeed::StatusFeed(StatusSource source, const StatusSource::Log& log, std::chrono::milliseconds rescan)
    : source_(std::move(source)),
      rescan_(rescan),
      engines_(source_.runtime()),
      settingsInotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!followsChanges())
        log(std::string("cannot follow the status files (inotify: ") + std::strerror(errno) +
            "); they are read once a second");
    // Without the eventfd, stop could not interrupt poll before the rescan timeout, so a failure
    // throws before any thread exists.
    if (wake_.get() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    watchSettingsFolder();
    // The snapshot is set before the thread starts, so current and waitChange never see a null
    // pointer.
    snapshot_ = std::make_shared<const StatusSnapshot>(StatusSnapshot{1, source_.read()});
    thread_ = std::thread([this] { run(); });
}

StatusFeed::~StatusFeed() {
    stop();
    thread_.join();
}

void StatusFeed::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    const std::uint64_t one = 1;
    // Adding 1 to the eventfd counter makes it readable; the result is ignored because the counter
    // only has to become nonzero.
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

bool StatusFeed::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::shared_ptr<const StatusSnapshot> StatusFeed::current() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

std::shared_ptr<const StatusSnapshot> StatusFeed::waitChange(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups; after a timeout the unchanged snapshot is
    // returned.
    changed_.wait_for(lock, timeout, [&] { return stopped_ || snapshot_->version != seen; });
    return snapshot_;
}

void StatusFeed::watchSettingsFolder() {
    // There is nothing to do without inotify or while a watch is already held.
    if (settingsInotify_.get() < 0 || settingsWatch_ >= 0) return;
    settingsWatch_ = ::inotify_add_watch(settingsInotify_.get(), source_.settingsFile().parent_path().c_str(),
                                         IN_CLOSE_WRITE | IN_MOVED_TO);
}

void StatusFeed::refresh() {
    auto apps = source_.read();
    std::lock_guard lock(mutex_);
    // The read happens outside the lock. An unchanged list keeps its version (say 4 stays 4), so
    // no waiter wakes.
    if (apps == snapshot_->apps) return;
    snapshot_ = std::make_shared<const StatusSnapshot>(StatusSnapshot{snapshot_->version + 1, std::move(apps)});
    changed_.notify_all();
}

void StatusFeed::run() {
    enum : std::size_t { Engines, Settings, Wake };
    std::array<pollfd, 3> fds{{{engines_.fd(), POLLIN, 0}, {settingsInotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    while (!stopped()) {
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(rescan_.count()));
        // A stop wake returns at once, without a last refresh.
        if (ready > 0 && (fds[Wake].revents & POLLIN)) return;
        // Every application is read again at each wake: which engines changed does not matter here.
        if (ready > 0 && (fds[Engines].revents & POLLIN)) engines_.take();
        if (ready > 0 && (fds[Settings].revents & POLLIN)) {
            drainInotify(settingsInotify_.get(), [this](const inotify_event& event) {
                // The folder removed is watched again when it is back.
                if ((event.mask & IN_IGNORED) && event.wd == settingsWatch_) settingsWatch_ = -1;
            });
        }
        // This is retried on every pass: while the folder is missing, inotify_add_watch returns -1
        // and settingsWatch_ stays -1.
        watchSettingsFolder();
        refresh();
    }
}

}  // namespace tolvar::web
