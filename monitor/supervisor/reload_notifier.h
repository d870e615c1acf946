#pragma once
// Tells the running engines when what they read has changed, so that no
// engine needs an inotify instance of its own (an account has 128, and every
// engine runs as one account). One instance here follows each engine's
// settings folder (SYSTEM201 replaced) and the machine store (HKLM.db and its
// write-ahead log, by their names: the history beside them is written far
// more often), and every running engine service gets a SIGHUP queued
// with the cause (ReloadCause). A store change reaches the engines only when
// the values they read (the machine's settings key) differ: the supervisor
// writes the service table in the same store all the time.
//
// Bursts are coalesced: a cause reaches an engine at most once per
// kCoalesceWait, and the last change of a burst always reaches it.
#include <sys/inotify.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/places.h"
#include "platform/registry.h"
#include "platform/reload_cause.h"
#include "services/service_manager.h"
#include "platform/store_watch.h"
#include "platform/unique_fd.h"

namespace tolvar::supervisor {

// An engine service runs the engine program: "…/Pingra --service ID".
bool isEngineCommand(const std::vector<std::string>& command);

class ReloadNotifier {
public:
    static constexpr std::chrono::milliseconds kCoalesceWait{200};
    using Log = std::function<void(const std::string& line)>;

    // table: the service table's places (the supervisor's own); engines: the
    // places the engines find, as they inherit this process's environment.
    // Follows from a thread of its own until destroyed; without an inotify
    // instance it says so once and follows nothing.
    ReloadNotifier(const Places& table, const Places& engines, Log log);
    ~ReloadNotifier();
    ReloadNotifier(const ReloadNotifier&) = delete;
    ReloadNotifier& operator=(const ReloadNotifier&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    enum Role : unsigned { SettingsFolder = 1, EngineStore = 2, TableStore = 4 };
    struct Pending {
        std::optional<Clock::time_point> due;
        Clock::time_point lastTold{};
    };

    void run();
    void watch(const std::string& folder, unsigned role);
    void take(const inotify_event& event);
    void mark(Pending& pending, Clock::time_point now);
    void refreshEngines();
    std::optional<std::string> engineValues();
    // Queues the cause to every running engine (of those folders, when given).
    std::size_t tell(ReloadCause cause, const std::set<std::string>* folders);
    std::optional<Clock::time_point> nextDue() const;

    Log log_;
    Places engines_;
    RegistryRoots tableRoots_, engineRoots_;
    services::ServiceManager table_;
    std::string engineStoreFolder_, tableStoreFolder_;
    UniqueFd inotify_, stop_;
    std::map<int, std::string> folderOf_;      // watch descriptor → folder
    std::map<std::string, unsigned> roles_;    // folder → its roles
    std::map<std::string, StoreWatch> stores_;  // folder → the watch of the HKLM.db in it
    std::map<std::string, std::string> engineFolders_;  // engine service → its settings folder
    std::map<std::string, std::string> folderOfProgram_;  // program folder → settings folder
    std::optional<std::string> values_;        // what the engines read from the store, as last told
    Pending settings_, store_;
    std::set<std::string> replacedIn_;         // settings folders with a replaced SYSTEM201
    bool tableChanged_ = false;
    bool followingStore_ = false;  // the engines' store, once there is an engine
    std::thread thread_;
};

}  // namespace tolvar::supervisor
