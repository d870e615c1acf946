#pragma once
// Each application's history on this machine: its hangs (with the restarts
// and alerts each one took), silences, acknowledgements, and its engine's
// starts, stops and losses. One SQLite database per machine, history.db
// beside the machine's registry store, in WAL mode: every engine writes its
// own application's rows from its recorder's thread (never from its loop),
// tolvar-web and the console read it. Times are seconds since 1970.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvar {

// Stored by these numbers.
enum class IncidentKind : int {
    Hang = 1,             // from the hang's detection to the first answer after it
    Silence = 2,          // alerts held back, until end
    Acknowledgement = 3,  // detail: who
    EngineStart = 4,      // the engine's run: end is its stop or its loss
    EngineStop = 5,
    EngineLost = 6,       // an engine that ended without a stop, noticed at the next start
    Note = 7,             // an operator's note; detail: "who: text"
    Restart = 8,          // a restart asked for by someone; detail: who; restarts: 1 when it ran
    StartAsked = 9,       // monitoring started at someone's request; detail: who
    StopAsked = 10,       // monitoring stopped at someone's request; detail: who
};

// The kind's word for people and for the API: "hang", "silence", ...
const char* incidentKindKey(IncidentKind kind);

struct Incident {
    std::int64_t id = 0;  // the row
    std::int32_t applicationId = 0;
    IncidentKind kind = IncidentKind::Hang;
    std::int64_t start = 0;
    std::optional<std::int64_t> end;  // nullopt while it lasts
    int restarts = 0;
    int alertsSent = 0;
    std::string detail;  // the silence's reason, who acknowledged, ...
    bool operator==(const Incident&) const = default;
};

// What the views show of one application, as of now.
struct ApplicationHistory {
    std::optional<std::int64_t> downSince;  // the start of a hang that lasts
    double uptime24h = 1.0, uptime7d = 1.0, uptime30d = 1.0;
    bool operator==(const ApplicationHistory&) const = default;
};

inline constexpr const char* kHistoryFileName = "history.db";
// history.db in the folder of the machine's registry store (HKLM.db's path).
std::string historyPathBeside(const std::string& localMachineStore);
// history.db in the machine's store folder (HKLM.db's folder).
std::string historyPathIn(const std::string& machineStoreFolder);

// The store could not be opened, read or written.
class IncidentStoreError : public std::runtime_error {
public:
    explicit IncidentStoreError(const std::string& what);
};

class IncidentStore {
public:
    // Read-only. A store that does not exist yet reads as empty until an
    // engine makes it.
    static IncidentStore openForReading(const std::string& path);
    // Creates the store when missing. sharedWithGroup: readable and writable
    // by the folder's group (the machine's administrators), else the owner's.
    static IncidentStore openForWriting(const std::string& path, bool sharedWithGroup);
    // The history beside the machine's registry store, for writing, shared as
    // that store is: with the administrators' group on a machine
    // installation, else the owner's alone.
    static IncidentStore openBeside(const std::string& localMachineStore);

    IncidentStore(IncidentStore&&) noexcept;
    IncidentStore& operator=(IncidentStore&&) noexcept;
    ~IncidentStore();

    // Those that last or ended at since or later, the latest first, at most limit.
    std::vector<Incident> incidents(std::int32_t applicationId, std::int64_t since, std::size_t limit = 1000) const;
    // The share of [from, to) that no hang covers, counted from the first
    // thing known of the application; 1.0 when nothing is known.
    double uptime(std::int32_t applicationId, std::int64_t from, std::int64_t to) const;
    std::optional<std::int64_t> downSince(std::int32_t applicationId) const;
    // downSince and the uptimes over the last 24 hours, 7 and 30 days.
    ApplicationHistory summary(std::int32_t applicationId, std::int64_t now) const;

    // The writer's side: one engine per application writes its rows.
    std::int64_t begin(std::int32_t applicationId, IncidentKind kind, std::int64_t start, const std::string& detail = {});
    void end(std::int64_t id, std::int64_t at);
    // A row that begins and ends at once (a stop, an acknowledgement).
    std::int64_t mark(std::int32_t applicationId, IncidentKind kind, std::int64_t at, const std::string& detail = {});
    void count(std::int64_t id, int restarts, int alertsSent);  // added to the row's
    // The latest row of this kind that has no end.
    std::optional<Incident> lastOpen(std::int32_t applicationId, IncidentKind kind) const;
    // The latest time the application's rows name (a start or an end).
    std::optional<std::int64_t> latestTime(std::int32_t applicationId) const;
    // Removes the application's rows that ended before before; returns how many.
    std::size_t prune(std::int32_t applicationId, std::int64_t before);
    // The writes of change all or none: one that throws leaves the store as it was.
    void atomically(const std::function<void()>& change);

private:
    struct Db;
    struct Hangs;
    explicit IncidentStore(std::unique_ptr<Db> db);
    // With the lock held: when the application's history began, and its hangs that overlap [from, to).
    Hangs hangsWithin(std::int32_t applicationId, std::int64_t from, std::int64_t to) const;
    std::unique_ptr<Db> db_;
};

// A start or stop of an application's monitoring that `who` asked for, kept
// now in the history beside localMachineStore (StartAsked or StopAsked).
// Throws IncidentStoreError.
void recordMonitoringAsked(const std::string& localMachineStore, std::int32_t applicationId, bool start,
                           const std::string& who);

}  // namespace tolvar
