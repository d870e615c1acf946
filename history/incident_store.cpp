/*
 * Keeps an application's incidents as rows of one SQLite table. A row has an open end while the
 * incident lasts, or an equal start and end for a single point. Writers come from openForWriting,
 * which creates the file, sets its mode, switches it to WAL and makes the schema; they add rows
 * with begin or mark, close them with end and raise their counters with count. Readers from
 * openForReading open lazily through Db::ready, which opens the file only once it exists and holds
 * the table, so their queries on an unmade store return empty results. Every public call takes the
 * Db mutex except atomically, which takes it only around BEGIN, COMMIT and ROLLBACK; hangsWithin
 * relies on callers holding it. Failures surface as IncidentStoreError carrying the path and
 * SQLite's message.
 */
#include "history/incident_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

namespace tolvar {

namespace {

// A NULL end marks an incident still lasting. The index on (application, start) serves the
// per-application queries ordered by start.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS incidents(
  id INTEGER PRIMARY KEY,
  application INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  start INTEGER NOT NULL,
  end INTEGER,
  restarts INTEGER NOT NULL DEFAULT 0,
  alerts INTEGER NOT NULL DEFAULT 0,
  detail TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS incidents_by_application ON incidents(application, start);
)sql";

// Their order matches the column indexes 0 to 7 that Statement::incident reads.
constexpr const char* kColumns = "id, application, kind, start, end, restarts, alerts, detail";

// Writers wait this long for another engine's transaction; readers as long for a checkpoint.
constexpr int kBusyTimeoutMs = 10000;

// Always throws. Without a handle it reports "no database" under SQLITE_CANTOPEN, and a damaged
// file or one that is not a database is reported with a plainer explanation.
[[noreturn]] void fail(sqlite3* handle, const std::string& path, const std::string& what) {
    std::string detail = handle ? sqlite3_errmsg(handle) : "no database";
    const int code = handle ? sqlite3_errcode(handle) : SQLITE_CANTOPEN;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        detail = "the store is damaged or is not a history database (" + detail + ")";
    throw IncidentStoreError(path + ": " + what + ": " + detail);
}

}  // namespace

IncidentStoreError::IncidentStoreError(const std::string& what) : std::runtime_error("history: " + what) {}

const char* incidentKindKey(IncidentKind kind) {
    switch (kind) {
        case IncidentKind::Hang: return "hang";
        case IncidentKind::Silence: return "silence";
        case IncidentKind::Acknowledgement: return "acknowledgement";
        case IncidentKind::EngineStart: return "engine_start";
        case IncidentKind::EngineStop: return "engine_stop";
        case IncidentKind::EngineLost: return "engine_lost";
        case IncidentKind::Note: return "note";
        case IncidentKind::Restart: return "restart";
        case IncidentKind::StartAsked: return "start_asked";
        case IncidentKind::StopAsked: return "stop_asked";
    }
    return "unknown";
}

std::string historyPathBeside(const std::string& localMachineStore) {
    return historyPathIn(std::filesystem::path(localMachineStore).parent_path().string());
}

std::string historyPathIn(const std::string& machineStoreFolder) {
    return (std::filesystem::path(machineStoreFolder) / kHistoryFileName).string();
}

// The handle stays null until it is first opened. The mutex serialises this store's callers on the
// one connection.
struct IncidentStore::Db {
    std::string path;
    sqlite3* handle = nullptr;
    mutable std::mutex mutex;

    ~Db() {
        if (handle) sqlite3_close(handle);
    }

    // Runs SQL text, which may hold several statements as the schema does. On failure SQLite's
    // message is copied and freed before the throw.
    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(handle, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : sqlite3_errmsg(handle);
            sqlite3_free(message);
            throw IncidentStoreError(path + ": " + text);
        }
    }

    // The busy timeout lets a write wait up to ten seconds for another connection's lock instead
    // of failing at once.
    void open(int flags) {
        if (sqlite3_open_v2(path.c_str(), &handle, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) giveUp("open");
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    }

    // Closed again, so the next use tries afresh.
    [[noreturn]] void giveUp(const std::string& what) {
        // Since fail always throws, this catch is the only way out: it closes the handle and
        // passes the same error on.
        try {
            fail(handle, path, what);
        } catch (...) {
            sqlite3_close(handle);
            handle = nullptr;
            throw;
        }
    }

    // A reader opens the store once an engine has made it, and only then.
    bool ready() {
        // Once open, the connection stays open for the store's lifetime.
        if (handle) return true;
        // No file yet means no engine has written: empty, not an error.
        if (!std::filesystem::exists(path)) return false;
        open(SQLITE_OPEN_READONLY);
        sqlite3_stmt* probe = nullptr;
        const int rc = sqlite3_prepare_v2(handle, "SELECT 1 FROM incidents LIMIT 1", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        if (rc == SQLITE_OK) return true;
        // Made but not yet given its table: empty for now. Anything else is a fault to report.
        const bool unmade = rc == SQLITE_ERROR && std::string_view(sqlite3_errmsg(handle)).starts_with("no such table");
        if (!unmade) giveUp("open");
        // The connection is closed so that the next call opens the file again and sees the table
        // once it has been made.
        sqlite3_close(handle);
        handle = nullptr;
        return false;
    }
};

namespace {

// Wraps one prepared statement: any SQLite failure is thrown with the store's path, and the
// statement is finalised on destruction. Copies are deleted so it is finalised once. path_ is a
// reference, so the string passed in must outlive the Statement.
class Statement {
public:
    Statement(sqlite3* handle, const std::string& path, const std::string& sql) : handle_(handle), path_(path) {
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) fail(handle_, path_, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t number) {
        if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) fail(handle_, path_, "bind");
        return *this;
    }
    Statement& bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the bind.
        if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail(handle_, path_, "bind");
        return *this;
    }
    // Returns true for each row and false once done; any other result throws.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(handle_, path_, "step");
    }
    void run() {
        while (step()) {
        }
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(stmt_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                     : std::string();
    }
    // Reads a row selected in kColumns order. A NULL end leaves end unset, marking the incident
    // still open.
    Incident incident() const {
        Incident row;
        row.id = integer(0);
        row.applicationId = static_cast<std::int32_t>(integer(1));
        row.kind = static_cast<IncidentKind>(integer(2));
        row.start = integer(3);
        if (!null(4)) row.end = integer(4);
        row.restarts = static_cast<int>(integer(5));
        row.alertsSent = static_cast<int>(integer(6));
        row.detail = text(7);
        return row;
    }

private:
    sqlite3* handle_;
    const std::string& path_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Every full-row query goes through here so that its columns match what incident() reads.
std::string select(const std::string& rest) { return std::string("SELECT ") + kColumns + " FROM incidents " + rest; }

}  // namespace

IncidentStore::IncidentStore(std::unique_ptr<Db> db) : db_(std::move(db)) {}
IncidentStore::IncidentStore(IncidentStore&&) noexcept = default;
IncidentStore& IncidentStore::operator=(IncidentStore&&) noexcept = default;
IncidentStore::~IncidentStore() = default;

// Touches no file: the first query opens the store through ready().
IncidentStore IncidentStore::openForReading(const std::string& path) {
    auto db = std::make_unique<Db>();
    db->path = path;
    return IncidentStore(std::move(db));
}

// The history is shared with the group only when the machine store is group-readable. If stat
// fails, the history stays private.
IncidentStore IncidentStore::openBeside(const std::string& localMachineStore) {
    struct stat st {};
    const bool shared = ::stat(localMachineStore.c_str(), &st) == 0 && (st.st_mode & S_IRGRP) != 0;
    return openForWriting(historyPathBeside(localMachineStore), shared);
}

IncidentStore IncidentStore::openForWriting(const std::string& path, bool sharedWithGroup) {
    auto db = std::make_unique<Db>();
    db->path = path;
    db->open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLite gives its WAL and shared-memory files the store's mode, so readers
    // of the group can take their read locks.
    ::chmod(path.c_str(), sharedWithGroup ? 0660 : 0600);
    // Engines starting together may meet here: the switch to WAL is tried
    // again, as the busy handler does not cover it.
    for (int attempt = 0;; ++attempt) {
        try {
            db->exec("PRAGMA journal_mode=WAL");
            break;
        } catch (const IncidentStoreError&) {
            const int code = sqlite3_errcode(db->handle);
            // At most 201 tries with 200 sleeps of 10 ms between them, about two seconds, and only
            // while the store is busy or locked; any other error is thrown at once.
            if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || attempt >= 200) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    db->exec("PRAGMA synchronous=NORMAL");
    // A writer adds a row now and then: a small cache, as a thousand engines each hold one.
    db->exec("PRAGMA cache_size=-64");
    db->exec(kSchema);
    return IncidentStore(std::move(db));
}

// Returns the application's rows that are still open or ended at or after since, newest start
// first, at most limit of them. For example, with since = 100 a row ended at 90 is left out, while
// an open row is kept whatever its start. The limit is capped at INT64_MAX so that it fits the
// bound integer.
std::vector<Incident> IncidentStore::incidents(std::int32_t applicationId, std::int64_t since, std::size_t limit) const {
    std::lock_guard lock(db_->mutex);
    std::vector<Incident> found;
    if (!db_->ready()) return found;
    Statement query(db_->handle, db_->path, select("WHERE application = ?1 AND (end IS NULL OR end >= ?2) "
                                 "ORDER BY start DESC, id DESC LIMIT ?3")
                              );
    query.bind(1, applicationId).bind(2, since).bind(3, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
    while (query.step()) found.push_back(query.incident());
    return found;
}

namespace {

// The share of [from, to) that no hang of the list (ordered by start) covers.
double upShare(const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>& hangs, std::int64_t from,
               std::int64_t to) {
    // An empty or reversed window counts as wholly up.
    if (to <= from) return 1.0;
    // Merged as they come, so rows that overlap (a store written by two engines at once) count once.
    std::int64_t down = 0, coveredTo = from;
    // Relies on the hangs being ordered by start. For a window [0, 100) with hangs (10, 30) and
    // (20, 50), the first adds 20 and covers to 30; the second is clipped to start at 30 and adds
    // 20. Down is then 40 and the share 0.6. An open hang lasts until `to`, and a hang already
    // covered adds nothing.
    for (const auto& [hangStart, hangEnd] : hangs) {
        const std::int64_t start = std::max(hangStart, coveredTo);
        const std::int64_t end = std::min(hangEnd.value_or(to), to);
        if (end > start) {
            down += end - start;
            coveredTo = end;
        }
    }
    return 1.0 - static_cast<double>(down) / static_cast<double>(to - from);
}

}  // namespace

// firstKnown is the earliest start of any incident of the application; spans are its hangs
// touching the window.
struct IncidentStore::Hangs {
    std::optional<std::int64_t> firstKnown;
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> spans;  // by start
};

// Takes no lock of its own, so callers must hold the mutex. Spans are read only when the
// application has any incident at all. They are the hangs that start no later than to and are open
// or end after from; a hang starting exactly at to is returned, but upShare gives it no length.
IncidentStore::Hangs IncidentStore::hangsWithin(std::int32_t applicationId, std::int64_t from, std::int64_t to) const {
    Hangs found;
    if (!db_->ready()) return found;
    Statement first(db_->handle, db_->path, "SELECT MIN(start) FROM incidents WHERE application = ?1");
    first.bind(1, applicationId);
    if (first.step() && !first.null(0)) found.firstKnown = first.integer(0);
    if (!found.firstKnown) return found;
    Statement hangs(db_->handle, db_->path,
                    "SELECT start, end FROM incidents WHERE application = ?1 AND kind = ?2 AND start <= ?4 "
                    "AND (end IS NULL OR end > ?3) ORDER BY start");
    hangs.bind(1, applicationId).bind(2, static_cast<std::int64_t>(IncidentKind::Hang)).bind(3, from).bind(4, to);
    while (hangs.step())
        found.spans.emplace_back(hangs.integer(0), hangs.null(1) ? std::nullopt : std::optional(hangs.integer(1)));
    return found;
}

double IncidentStore::uptime(std::int32_t applicationId, std::int64_t from, std::int64_t to) const {
    std::lock_guard lock(db_->mutex);
    const Hangs hangs = hangsWithin(applicationId, from, to);
    if (!hangs.firstKnown) return 1.0;
    // The window starts no earlier than the first known incident, so time before monitoring counts
    // as neither up nor down.
    return upShare(hangs.spans, std::max(from, *hangs.firstKnown), to);
}

std::optional<std::int64_t> IncidentStore::downSince(std::int32_t applicationId) const {
    // Takes the mutex inside lastOpen, not here.
    const auto open = lastOpen(applicationId, IncidentKind::Hang);
    if (!open) return std::nullopt;
    return open->start;
}

ApplicationHistory IncidentStore::summary(std::int32_t applicationId, std::int64_t now) const {
    constexpr std::int64_t kDay = 24 * 60 * 60;
    // One read for the three windows: the longest holds the others.
    std::lock_guard lock(db_->mutex);
    // The 30-day read holds the hangs of the 24-hour and 7-day windows too, so all three shares
    // come from one query.
    const Hangs hangs = hangsWithin(applicationId, now - 30 * kDay, now);
    ApplicationHistory summary;
    if (!hangs.firstKnown) return summary;
    for (const auto& [start, end] : hangs.spans)
        if (!end) summary.downSince = start;  // the latest that lasts
    summary.uptime24h = upShare(hangs.spans, std::max(now - kDay, *hangs.firstKnown), now);
    summary.uptime7d = upShare(hangs.spans, std::max(now - 7 * kDay, *hangs.firstKnown), now);
    summary.uptime30d = upShare(hangs.spans, std::max(now - 30 * kDay, *hangs.firstKnown), now);
    return summary;
}

// Inserts an open row (end NULL, both counters 0) and returns its row id, which end and count take
// later.
std::int64_t IncidentStore::begin(std::int32_t applicationId, IncidentKind kind, std::int64_t start,
                                  const std::string& detail) {
    std::lock_guard lock(db_->mutex);
    Statement insert(db_->handle, db_->path, "INSERT INTO incidents(application, kind, start, detail) VALUES(?1, ?2, ?3, ?4)");
    insert.bind(1, applicationId).bind(2, static_cast<std::int64_t>(kind)).bind(3, start).bind(4, detail).run();
    return sqlite3_last_insert_rowid(db_->handle);
}

void IncidentStore::end(std::int64_t id, std::int64_t at) {
    std::lock_guard lock(db_->mutex);
    // Never before its start: the wall clock may have been set back meanwhile.
    Statement update(db_->handle, db_->path, "UPDATE incidents SET end = MAX(start, ?2) WHERE id = ?1");
    update.bind(1, id).bind(2, at).run();
}

// A single point in time: start and end are both at.
std::int64_t IncidentStore::mark(std::int32_t applicationId, IncidentKind kind, std::int64_t at, const std::string& detail) {
    std::lock_guard lock(db_->mutex);
    Statement insert(db_->handle, db_->path, "INSERT INTO incidents(application, kind, start, end, detail) VALUES(?1, ?2, ?3, ?3, ?4)");
    insert.bind(1, applicationId).bind(2, static_cast<std::int64_t>(kind)).bind(3, at).bind(4, detail).run();
    return sqlite3_last_insert_rowid(db_->handle);
}

void IncidentStore::count(std::int64_t id, int restarts, int alertsSent) {
    std::lock_guard lock(db_->mutex);
    // Adds to the counters rather than setting them, so repeated calls accumulate.
    Statement update(db_->handle, db_->path, "UPDATE incidents SET restarts = restarts + ?2, alerts = alerts + ?3 WHERE id = ?1");
    update.bind(1, id).bind(2, restarts).bind(3, alertsSent).run();
}

// Returns the open incident of this kind with the latest start, with the higher id breaking ties.
std::optional<Incident> IncidentStore::lastOpen(std::int32_t applicationId, IncidentKind kind) const {
    std::lock_guard lock(db_->mutex);
    if (!db_->ready()) return std::nullopt;
    Statement query(db_->handle, db_->path, select("WHERE application = ?1 AND kind = ?2 AND end IS NULL ORDER BY start DESC, id DESC LIMIT 1")
                              );
    query.bind(1, applicationId).bind(2, static_cast<std::int64_t>(kind));
    if (!query.step()) return std::nullopt;
    return query.incident();
}

std::optional<std::int64_t> IncidentStore::latestTime(std::int32_t applicationId) const {
    std::lock_guard lock(db_->mutex);
    if (!db_->ready()) return std::nullopt;
    // The inner two-argument MAX takes each row's later time, counting an open end as its start;
    // the outer MAX takes the latest over all the application's rows.
    Statement query(db_->handle, db_->path, "SELECT MAX(MAX(start, COALESCE(end, start))) FROM incidents WHERE application = ?1");
    query.bind(1, applicationId);
    if (!query.step() || query.null(0)) return std::nullopt;
    return query.integer(0);
}

std::size_t IncidentStore::prune(std::int32_t applicationId, std::int64_t before) {
    std::lock_guard lock(db_->mutex);
    // Removes only ended rows whose start and end both fall before `before`; open incidents are
    // always kept.
    Statement remove(db_->handle, db_->path, "DELETE FROM incidents WHERE application = ?1 AND start < ?2 AND end IS NOT NULL AND end < ?2");
    remove.bind(1, applicationId).bind(2, before).run();
    return static_cast<std::size_t>(sqlite3_changes(db_->handle));
}

// The mutex is released while change runs, because the store's own calls inside it take the same
// non-recursive mutex. Since the transaction belongs to the one connection, any use of this store
// from other threads meanwhile falls inside it too.
void IncidentStore::atomically(const std::function<void()>& change) {
    {
        std::lock_guard lock(db_->mutex);
        db_->exec("BEGIN IMMEDIATE");  // the write lock first, so a busy store fails before any change
    }
    try {
        change();
        std::lock_guard lock(db_->mutex);
        db_->exec("COMMIT");
    } catch (...) {
        std::lock_guard lock(db_->mutex);
        // The result is ignored, because SQLite may already have rolled back on the failure.
        sqlite3_exec(db_->handle, "ROLLBACK", nullptr, nullptr, nullptr);  // none left to undo when SQLite did
        throw;
    }
}

// Opens a writing store beside the machine store for this one call and records a start-asked or
// stop-asked point at the current wall-clock second, with who as its detail. The store closes when
// the temporary goes away.
void recordMonitoringAsked(const std::string& localMachineStore, std::int32_t applicationId, bool start,
                           const std::string& who) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    IncidentStore::openBeside(localMachineStore)
        .mark(applicationId, start ? IncidentKind::StartAsked : IncidentKind::StopAsked,
              std::chrono::duration_cast<std::chrono::seconds>(now).count(), who);
}

}  // namespace tolvar
