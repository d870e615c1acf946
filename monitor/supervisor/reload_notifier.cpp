/*
 * Watches each engine service's settings folder and the engines' and service table's store folders
 * through one inotify instance, and queues SIGHUP with a ReloadCause to the running engines that
 * take it. The constructor watches the table's store, reads the service table and then starts the
 * thread; from then on only run() touches the maps and pending times. take() turns each event into
 * a due time per cause, and run() polls until the earliest one passes and then tells the engines.
 * The destructor wakes the thread through the eventfd and joins it.
 */
#include "monitor/supervisor/reload_notifier.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/inotify_events.h"
#include "platform/registry.h"
#include "settings/registry_names.h"
#include "settings/settings_folder.h"

namespace tolvar::supervisor {

namespace {

namespace fs = std::filesystem;

// The two ways a file in a watched folder ends up replaced: closed after writing, or renamed into
// it.
constexpr std::uint32_t kSettingsEvents = IN_CLOSE_WRITE | IN_MOVED_TO;

// Map keys must match whatever way a folder was spelled: "/a/b//" becomes "/a/b", while "/" stays
// "/".
std::string withoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// An engine takes SIGHUP once it has blocked it, which it does before it
// reads anything; until then the signal's default would end it, and what it
// reads when it gets there is the new anyway.
bool takesSighup(pid_t pid) {
    // A process that is gone leaves the stream failed, so the loop reads nothing and the result is
    // false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // In the hex masks of /proc status, signal n is bit n-1.
    const std::uint64_t bit = std::uint64_t{1} << (SIGHUP - 1);
    for (std::string line; std::getline(status, line);) {
        // Both prefixes are 7 characters long, and strtoull skips the whitespace after them; a
        // signal that is blocked or caught counts.
        if ((line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0) &&
            (std::strtoull(line.c_str() + 7, nullptr, 16) & bit))
            return true;
    }
    return false;
}

}  // namespace

// The program may sit in any folder, but the command must be exactly three words.
bool isEngineCommand(const std::vector<std::string>& command) {
    return command.size() == 3 && fs::path(command[0]).filename() == "Pingra" && command[1] == "--service";
}

// table_ reads through tableRoots_, so the header must declare tableRoots_ before table_ for it to
// be built first.
ReloadNotifier::ReloadNotifier(const Places& table, const Places& engines, Log log)
    : log_(std::move(log)),
      engines_(engines),
      tableRoots_(table),
      engineRoots_(engines),
      table_(tableRoots_.localMachine(), {table.runtime, {}}),
      engineStoreFolder_(withoutSlash(fs::absolute(engines.machineStore).lexically_normal().string())),
      tableStoreFolder_(withoutSlash(fs::absolute(table.machineStore).lexically_normal().string())),
      inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // No thread is started here, so the destructor finds it not joinable and returns at once.
    if (inotify_.get() < 0) {
        log_(std::string("cannot follow the engines' settings (inotify: ") + std::strerror(errno) +
             "): engines read them again on SIGHUP only");
        return;
    }
    watch(tableStoreFolder_, TableStore);
    refreshEngines();
    // Started last, so the watches and maps are whole before run() reads them.
    thread_ = std::thread([this] { run(); });
}

ReloadNotifier::~ReloadNotifier() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // run() returns as soon as the eventfd is readable; join then waits for that.
    [[maybe_unused]] auto written = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
}

// roles is a bit set per folder. With SettingsFolder (1) already held and EngineStore (2) asked
// for, wanted is 3 and the mask carries both kinds of events. If the add fails, roles is left as
// it was, so the next call tries again.
void ReloadNotifier::watch(const std::string& folder, unsigned role) {
    unsigned& roles = roles_[folder];
    if ((roles & role) == role) return;
    const unsigned wanted = roles | role;
    const bool store = (wanted & (EngineStore | TableStore)) != 0;
    const std::uint32_t mask = ((wanted & SettingsFolder) ? kSettingsEvents : 0) | (store ? StoreWatch::kFolderMask : 0);
    // One watch per folder: a second add for it replaces the mask, so it carries every role's events.
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), mask);
    if (wd < 0) {
        log_("cannot follow " + folder + " (inotify: " + std::strerror(errno) + ")");
        return;
    }
    roles = wanted;
    // Adding a watch on an inode that is already watched gives back the same descriptor, so this
    // entry is overwritten, not duplicated.
    folderOf_[wd] = folder;
    // The store by its own files: the history beside it is written far more often.
    if (store && !stores_.contains(folder)) stores_.try_emplace(folder, inotify_.get(), folder + "/HKLM.db");
}

// Keeps engineFolders_ equal to the service table. Services that are gone are dropped, and new
// ones are recorded with their settings folder, or with an empty one when they are not engines. A
// command that cannot be read yet leaves the service unrecorded, so it is tried again at the next
// refresh.
void ReloadNotifier::refreshEngines() {
    std::vector<std::string> names;
    try {
        names = tableRoots_.localMachine().subkeys(services::ServiceManager::kServicesKey);
    } catch (const std::exception& error) {
        log_(std::string("cannot read the service table: ") + error.what());
        return;
    }
    const std::set<std::string> present(names.begin(), names.end());
    std::erase_if(engineFolders_, [&](const auto& entry) { return !present.contains(entry.first); });
    for (const std::string& name : names) {
        if (engineFolders_.contains(name)) continue;
        std::optional<std::vector<std::string>> command;
        try {
            command = table_.command(name);
        } catch (const std::exception&) {
            continue;  // tried again at the next change of the table
        }
        if (!command) continue;  // not yet whole: its creation goes on
        if (!isEngineCommand(*command)) {
            engineFolders_[name];  // known, and no engine
            continue;
        }
        // The engine finds its settings as the console beside it does.
        const std::string programFolder = settings::appPathOf(fs::path((*command)[0]).parent_path());
        // Many services can share one program folder, so its settings folder is worked out once
        // and kept.
        auto known = folderOfProgram_.find(programFolder);
        if (known == folderOfProgram_.end()) {
            known = folderOfProgram_
                        .emplace(programFolder, withoutSlash(settings::settingsFolderOf(engines_, programFolder)))
                        .first;
        }
        engineFolders_[name] = known->second;
        watch(known->second, SettingsFolder);
        if (!followingStore_) {
            // Only once there are engines: their store may be another than the table's.
            // Opened before it is watched, as opening a store writes it.
            followingStore_ = true;
            values_ = engineValues();
            watch(engineStoreFolder_, EngineStore);
        }
    }
}

// Each value becomes name NUL type NUL data, then its data length on a line of its own, so data
// that holds newlines cannot shift where the next value starts. For example, "a" of type 1 with
// data "xy" gives "a\0" "1\0" "xy\n2\n". run() compares the result with values_.
std::optional<std::string> ReloadNotifier::engineValues() {
    try {
        std::string flat;
        for (const RegistryValue& value : engineRoots_.localMachine().values(settings::kRegKey)) {
            flat += value.name + '\0' + std::to_string(static_cast<std::uint32_t>(value.type)) + '\0' + value.data;
            flat += '\n' + std::to_string(value.data.size()) + '\n';
        }
        return flat;
    } catch (const std::exception& error) {
        log_(std::string("cannot read the engines' registry values: ") + error.what());
        return std::nullopt;
    }
}

// A pending due time is never moved. For example, told at 1000 ms, a change at 1050 is due at
// 1200, and a change at 1500 is due at 1500. Events during the wait join that one tell.
void ReloadNotifier::mark(Pending& pending, Clock::time_point now) {
    if (!pending.due) pending.due = std::max(now, pending.lastTold + kCoalesceWait);
}

void ReloadNotifier::take(const inotify_event& event) {
    const auto now = Clock::now();
    if (event.mask & IN_Q_OVERFLOW) {  // events were lost: anything may have changed
        for (const auto& [folder, roles] : roles_) {
            if (roles & SettingsFolder) replacedIn_.insert(folder);
        }
        tableChanged_ = true;
        mark(settings_, now);
        mark(store_, now);
        // Each StoreWatch gets the overflow so it can add its file watches again.
        for (auto& [folder, store] : stores_) store.changed(event);  // watches its files again
        return;
    }
    for (auto& [folder, store] : stores_) {
        // A StoreWatch answers only for its own files. A change in the table's store also asks for
        // the engine list to be read again.
        if (!store.changed(event)) continue;
        const unsigned roles = roles_[folder];
        if (roles & TableStore) tableChanged_ = true;
        mark(store_, now);
    }
    const auto folder = folderOf_.find(event.wd);
    // Events on the folder itself carry no file name and need nothing more here.
    if (folder == folderOf_.end() || event.len == 0) return;
    const std::string_view name(event.name);
    const unsigned roles = roles_[folder->second];
    if ((roles & SettingsFolder) && name == settings::kSettingsFileName && (event.mask & kSettingsEvents)) {
        replacedIn_.insert(folder->second);
        mark(settings_, now);
    }
}

// Reads the table afresh for each tell. It skips services that are not engines (empty folder),
// have no running process, lie outside folders, or do not yet take SIGHUP. It returns how many
// signals were queued.
std::size_t ReloadNotifier::tell(ReloadCause cause, const std::set<std::string>* folders) {
    std::size_t told = 0;
    std::vector<std::pair<std::string, services::ServiceStatus>> all;
    try {
        all = table_.queryAll();
    } catch (const std::exception& error) {
        log_(std::string("cannot read the service table: ") + error.what());
        return 0;
    }
    for (const auto& [name, status] : all) {
        const auto engine = engineFolders_.find(name);
        if (engine == engineFolders_.end() || engine->second.empty() || status.pid <= 0) continue;
        if (folders && !folders->contains(engine->second)) continue;
        if (!takesSighup(status.pid)) continue;
        sigval value{};
        value.sival_int = static_cast<int>(cause);
        if (::sigqueue(status.pid, SIGHUP, value) == 0) ++told;
    }
    return told;
}

std::optional<ReloadNotifier::Clock::time_point> ReloadNotifier::nextDue() const {
    if (settings_.due && store_.due) return std::min(*settings_.due, *store_.due);
    return settings_.due ? settings_.due : store_.due;
}

void ReloadNotifier::run() {
    for (;;) {
        int timeoutMs = -1;
        if (const auto due = nextDue()) {
            // Rounding up keeps poll from waking a millisecond early and looping; a due time
            // already past gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
            timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        // EINTR only runs the loop again, which recomputes the timeout.
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            log_(std::string("stopped following the engines' settings (poll: ") + std::strerror(errno) + ")");
            return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            drainInotify(inotify_.get(), [this](const inotify_event& event) { take(event); });
        }
        const auto now = Clock::now();
        // The store is handled before the settings, so that engines found by refreshEngines are
        // already in engineFolders_ when the settings tell runs.
        if (store_.due && *store_.due <= now) {
            store_.due.reset();
            store_.lastTold = now;
            if (tableChanged_) {
                tableChanged_ = false;
                refreshEngines();
            }
            auto values = followingStore_ ? engineValues() : values_;
            // A failed read tells the engines too, and stores nullopt, so the next successful read
            // also counts as a change.
            if (followingStore_ && (!values || values != values_)) {
                values_ = std::move(values);
                const std::size_t told = tell(ReloadCause::RegistryChanged, nullptr);
                log_("the engines' registry values changed: told " + std::to_string(told) + " engines");
            }
        }
        if (settings_.due && *settings_.due <= now) {
            settings_.due.reset();
            settings_.lastTold = now;
            // A moved-from set is valid but unspecified; clearing it leaves replacedIn_ empty for
            // the next burst.
            const std::set<std::string> folders = std::move(replacedIn_);
            replacedIn_.clear();
            const std::size_t told = tell(ReloadCause::SettingsReplaced, &folders);
            std::string where;
            for (const std::string& folder : folders) where += (where.empty() ? "" : ", ") + folder;
            log_(std::string(settings::kSettingsFileName) + " was replaced in " + where + ": told " +
                 std::to_string(told) + " engines");
        }
    }
}

}  // namespace tolvar::supervisor
