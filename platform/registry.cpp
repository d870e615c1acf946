/*
 * Keeps a tree of keys, each with named and typed values, in one SQLite file per root, matching
 * key paths and value names without regard to ASCII case. Store owns the connection, a cache of
 * prepared statements keyed by their SQL text, and a mutex that each public Registry method holds
 * for its whole use. Query borrows a cached statement and resets it when it ends, and
 * WriteTransaction begins with BEGIN IMMEDIATE and rolls back unless committed. Each key row
 * stores its full lowercase path ("folded") and its parent's id, so a lookup is one indexed
 * equality and a subtree is one range. RegistryRoots opens the machine and user stores on first
 * use, and createStore builds a missing file under a temporary name before linking it into place.
 */
#include "platform/registry.h"

#include "platform/ascii_case.h"
#include "platform/little_endian.h"

#include <sqlite3.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace tolvar {

namespace {

// Path segments without empty ones, so "A\\B\" and "A\B" name the same key.
std::vector<std::string_view> segments(std::string_view key) {
    // The loop runs while start <= size so the last segment is taken: "A\\B\" gives ["A", "B"],
    // and an empty key gives none.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) parts.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Joins the first count parts, so ensureKey can name each prefix of a path in turn.
std::string joinPath(const std::vector<std::string_view>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) path += '\\';
        path += parts[i];
    }
    return path;
}

// "\A\\B\" becomes "A\B"; "" and "\" both become "", the root's folded path.
std::string normalized(std::string_view key) {
    auto parts = segments(key);
    return joinPath(parts, parts.size());
}

// The root row, made by the schema with an empty name and folded path, is the parent of every
// top-level key.
constexpr sqlite3_int64 kRootId = 0;

// keys.folded is unique, so keys that differ only in case are one key; vals allows one value per
// folded name in a key, and idx keeps their insertion order. The script runs on every writable
// open, and IF NOT EXISTS and INSERT OR IGNORE make it harmless to repeat.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER,
  name TEXT NOT NULL,
  folded TEXT NOT NULL UNIQUE);
CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, id);
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL,
  idx INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, folded));
CREATE INDEX IF NOT EXISTS vals_by_index ON vals(key, idx);
INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES(0, NULL, '', '');
)sql";

}  // namespace

RegistryError::RegistryError(const std::string& what) : std::runtime_error("registry: " + what) {}

struct Registry::Store {
    std::string path;
    sqlite3* db = nullptr;
    // The transparent comparator finds a statement by its string_view without building a string
    // first; the destructor finalizes every statement before closing the connection.
    std::map<std::string, sqlite3_stmt*, std::less<>> statements;
    // Held by every use of db, which opens without SQLite's own lock
    // (SQLITE_OPEN_NOMUTEX): that one would only repeat this, on each column read.
    std::mutex mutex;

    ~Store() {
        for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
        if (db) sqlite3_close(db);
    }

    // Every error names the database file, and says so in words when the file is damaged.
    [[noreturn]] void fail(std::string_view what, std::string detail) const {
        // Without a connection the error is reported as a failure to open.
        int code = db ? sqlite3_errcode(db) : SQLITE_CANTOPEN;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            detail = "the store is damaged or is not a registry database (" + detail + ")";
        }
        throw RegistryError(path + ": " + (what.empty() ? "" : std::string(what) + ": ") + detail);
    }
    [[noreturn]] void fail(std::string_view what) const { fail(what, db ? sqlite3_errmsg(db) : "no database"); }

    // SQLite's own message is preferred; with an empty what the error reads "path: message".
    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(db);
            sqlite3_free(message);
            fail({}, text);
        }
    }

    // A prepared statement, kept for the life of the store.
    class Query {
    public:
        // Each distinct SQL text is prepared once and reused for the store's life. Two live
        // Queries of the same text would share one statement, so each is ended before that text is
        // used again; the caller holds the store's mutex.
        Query(Store& store, std::string_view sql) : store_(store) {
            auto found = store.statements.find(sql);
            if (found == store.statements.end()) {
                sqlite3_stmt* prepared = nullptr;
                if (sqlite3_prepare_v3(store.db, sql.data(), static_cast<int>(sql.size()),
                                       SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK) {
                    store.fail("prepare");
                }
                found = store.statements.emplace(std::string(sql), prepared).first;
            }
            stmt_ = found->second;
        }
        ~Query() {
            // Resetting on every end lets the next user step from the start and ends the
            // statement's read.
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;

        Query& bind(int index, std::string_view text) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since callers bind temporaries such as
            // asciiLower results.
            check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
            return *this;
        }
        Query& bindBlob(int index, std::string_view bytes) {
            // A zero-length blob still must not bind as NULL.
            check(sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : bytes.data(),
                                    static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
            return *this;
        }
        Query& bind(int index, sqlite3_int64 number) {
            check(sqlite3_bind_int64(stmt_, index, number));
            return *this;
        }
        // True while a row is ready.
        bool step() {
            // Any other code, a busy store after the time-out included, throws through fail.
            int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_ROW) return true;
            if (rc == SQLITE_DONE) return false;
            store_.fail("step");
        }
        void run() {
            while (step()) {
            }
        }
        sqlite3_int64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
        bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
        std::string text(int column) const {
            // Read as a blob so embedded zero bytes are kept; a NULL column gives an empty string.
            const void* bytes = sqlite3_column_blob(stmt_, column);
            int size = sqlite3_column_bytes(stmt_, column);
            return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
        }

    private:
        void check(int rc) const {
            if (rc != SQLITE_OK) store_.fail("bind");
        }
        Store& store_;
        sqlite3_stmt* stmt_ = nullptr;
    };

    // One write transaction; rolled back unless committed.
    class WriteTransaction {
    public:
        // IMMEDIATE takes the write lock at the start, waiting up to the busy time-out, rather
        // than at the first write.
        explicit WriteTransaction(Store& store) : store_(store) { store_.exec("BEGIN IMMEDIATE"); }
        ~WriteTransaction() {
            // The result is ignored because this may run while an exception unwinds.
            if (!done_) sqlite3_exec(store_.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        void commit() {
            store_.exec("COMMIT");
            // Set only after COMMIT succeeds, so a failed commit is still rolled back here.
            done_ = true;
        }

    private:
        Store& store_;
        bool done_ = false;
    };

    // Matches an already normalized, lowercased path exactly; the root is found with "".
    std::optional<sqlite3_int64> keyId(std::string_view foldedPath) {
        Query query(*this, "SELECT id FROM keys WHERE folded = ?1");
        query.bind(1, foldedPath);
        if (!query.step()) return std::nullopt;
        return query.integer(0);
    }

    // Inside a write transaction.
    sqlite3_int64 ensureKey(std::string_view key) {
        // For "Soft\App" this looks up "soft", then "soft\app", and inserts each missing one under
        // the last id found; a new key keeps the case it was first created with, and an empty key
        // returns the root's id.
        auto parts = segments(key);
        sqlite3_int64 parent = kRootId;
        for (std::size_t i = 1; i <= parts.size(); ++i) {
            std::string folded = asciiLower(joinPath(parts, i));
            if (auto id = keyId(folded)) {
                parent = *id;
                continue;
            }
            Query insert(*this, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)");
            insert.bind(1, parent).bind(2, parts[i - 1]).bind(3, folded).run();
            parent = sqlite3_last_insert_rowid(db);
        }
        return parent;
    }
};

// Both roots share one folder, told apart by their file names.
RegistryRoots::RegistryRoots(std::string folder) : machineFolder_(folder), userFolder_(std::move(folder)) {}

RegistryRoots::RegistryRoots(std::string machineFolder, std::string userFolder)
    : machineFolder_(std::move(machineFolder)), userFolder_(std::move(userFolder)) {}

RegistryRoots::RegistryRoots(const Places& places)
    : RegistryRoots(places.machineStore.string(), places.userStore.string()) {
    // Only the machine store in machine mode is shared with the group; the user store is always
    // the owner's.
    if (places.mode == PlacesMode::Machine) machineSharing_ = Registry::Sharing::Group;
}

std::string RegistryRoots::storePath(RegistryRoot which) const {
    const bool machine = which == RegistryRoot::LocalMachine;
    return (std::filesystem::path(machine ? machineFolder_ : userFolder_) / (machine ? "HKLM.db" : "HKCU.db")).string();
}

Registry& RegistryRoots::root(RegistryRoot which) {
    const bool machine = which == RegistryRoot::LocalMachine;
    // The mutex makes every thread get the same Registry; a failed open leaves the pointer empty,
    // so the next call tries again.
    std::lock_guard lock(mutex_);
    std::unique_ptr<Registry>& store = machine ? localMachine_ : currentUser_;
    if (store) return *store;
    const std::string& folder = machine ? machineFolder_ : userFolder_;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw RegistryError("cannot create " + folder + ": " + error.message());
    // Kept only once it opened: a store that fails leaves nothing behind.
    store = std::make_unique<Registry>(storePath(which), machine ? machineSharing_ : Registry::Sharing::Owner);
    return *store;
}

const std::string& Registry::databasePath() const { return store_->path; }

namespace {

// Makes the store whole under another name and links it into place, so that
// no process ever finds the file without its tables, nor with another mode
// than it is made with. A store another process made meanwhile is kept.
void createStore(const std::string& databasePath, Registry::Sharing sharing) {
    // The counter keeps two threads of one process from sharing a temporary name, and the pid
    // keeps two processes apart.
    static std::atomic<unsigned> sequence{0};
    const std::string making = databasePath + ".making-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++);
    {
        sqlite3* db = nullptr;
        const int opened = sqlite3_open_v2(making.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        char* message = nullptr;
        // WAL is kept in the file; the last close leaves neither log nor index behind.
        const bool made = opened == SQLITE_OK &&
                          sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &message) == SQLITE_OK &&
                          sqlite3_exec(db, kSchema, nullptr, nullptr, &message) == SQLITE_OK;
        // Prefers SQLite's message, then the connection's, and without a connection assumes it
        // could not be allocated.
        std::string why = made ? "" : message ? message : db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_free(message);
        sqlite3_close(db);
        if (!made) {
            ::unlink(making.c_str());
            throw RegistryError(databasePath + ": cannot create the store: " + why);
        }
    }
    ::chmod(making.c_str(), sharing == Registry::Sharing::Group ? 0660 : 0600);
    // A file system without hard links still moves a file without replacing one.
    const bool placed = ::link(making.c_str(), databasePath.c_str()) == 0 ||
                        (errno != EEXIST && ::renameat2(AT_FDCWD, making.c_str(), AT_FDCWD, databasePath.c_str(),
                                                        RENAME_NOREPLACE) == 0);
    // errno is taken before unlink can change it; when link succeeded the value is unused.
    const int error = errno;
    ::unlink(making.c_str());
    // EEXIST means another process placed a store first, and that one is kept.
    if (!placed && error != EEXIST)
        throw RegistryError(databasePath + ": cannot create the store: " + std::strerror(error));
}

}  // namespace

Registry::Registry(const std::string& databasePath, Sharing sharing) : store_(std::make_unique<Store>()) {
    store_->path = databasePath;
    // An existing store keeps its mode: SQLite gives its journal files the
    // store's, and another account's store (the machine's, opened by an
    // administrator or a check) is not this process's to change.
    if (::access(databasePath.c_str(), F_OK) != 0 && errno == ENOENT) createStore(databasePath, sharing);
    // Opened without SQLITE_OPEN_CREATE, so a file removed meanwhile fails to open rather than
    // coming back empty and without tables.
    if (sqlite3_open_v2(databasePath.c_str(), &store_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        store_->fail("open");
    }
    // Other processes hold the store briefly; wait for them rather than fail.
    sqlite3_busy_timeout(store_->db, 30000);
    // A store of an earlier version may have been made without WAL.
    for (int attempt = 0;; ++attempt) {
        try {
            store_->exec("PRAGMA journal_mode=WAL");
            break;
        } catch (const RegistryError&) {
            if (attempt >= 200) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // A killed process loses nothing committed; only a power loss may drop the last commits.
    store_->exec("PRAGMA synchronous=NORMAL");
    // The schema runs inside a write transaction so stores opened at once do not interleave it; on
    // an existing store it changes nothing.
    Store::WriteTransaction transaction(*store_);
    store_->exec(kSchema);
    transaction.commit();
}

// Opens only an existing file, changing neither its journal mode nor its tables.
Registry::Registry(const std::string& databasePath, ReadOnly) : store_(std::make_unique<Store>()) {
    store_->path = databasePath;
    if (sqlite3_open_v2(databasePath.c_str(), &store_->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        store_->fail("open");
    }
    sqlite3_busy_timeout(store_->db, 30000);
}

Registry::~Registry() = default;

// With storeName "HKLM.db", any event on "HKLM.db" counts, "HKLM.db-wal" counts only for a modify,
// create or move into place, and "HKLM.db-shm" never counts.
bool isStoreChange(std::string_view storeName, std::string_view eventName, std::uint32_t mask) {
    if (eventName == storeName) return true;
    return eventName.size() == storeName.size() + 4 && eventName.starts_with(storeName) && eventName.ends_with("-wal") &&
           (mask & (IN_MODIFY | IN_CREATE | IN_MOVED_TO)) != 0;
}

bool Registry::keyExists(std::string_view key) const {
    std::lock_guard lock(store_->mutex);
    // The root always exists, since "" finds its row.
    return store_->keyId(asciiLower(normalized(key))).has_value();
}

void Registry::createKey(std::string_view key) {
    std::lock_guard lock(store_->mutex);
    Store::WriteTransaction transaction(*store_);
    // Creating an existing key changes nothing.
    store_->ensureKey(key);
    transaction.commit();
}

bool Registry::deleteKey(std::string_view key) {
    std::string folded = asciiLower(normalized(key));
    if (folded.empty()) return false;  // the root itself stays
    std::lock_guard lock(store_->mutex);
    Store::WriteTransaction transaction(*store_);
    // The check runs inside the transaction, so the key cannot vanish between it and the delete.
    if (!store_->keyId(folded)) return false;
    // Subkeys sort between "key\" and "key]" (']' follows '\').
    const char* subtree = "folded = ?1 OR (folded >= ?1 || '\\' AND folded < ?1 || ']')";
    // Values go first, while the key rows still name their ids; the built text is the same on
    // every call, so it is prepared only once.
    Store::Query values(*store_, std::string("DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE ") + subtree + ")");
    values.bind(1, folded).run();
    Store::Query keys(*store_, std::string("DELETE FROM keys WHERE ") + subtree);
    keys.bind(1, folded).run();
    transaction.commit();
    return true;
}

std::vector<std::string> Registry::subkeys(std::string_view key) const {
    std::lock_guard lock(store_->mutex);
    // Ordered by id, which is creation order; an unknown key gives an empty list, like a key
    // without subkeys.
    Store::Query query(*store_,
                       "SELECT k.name FROM keys AS k JOIN keys AS p ON k.parent = p.id "
                       "WHERE p.folded = ?1 ORDER BY k.id");
    query.bind(1, asciiLower(normalized(key)));
    std::vector<std::string> names;
    while (query.step()) names.push_back(query.text(0));
    return names;
}

std::optional<RegistryValue> Registry::value(std::string_view key, std::string_view name) const {
    std::lock_guard lock(store_->mutex);
    Store::Query query(*store_,
                       "SELECT v.name, v.type, v.data FROM vals AS v JOIN keys AS k ON v.key = k.id "
                       "WHERE k.folded = ?1 AND v.folded = ?2");
    // Both the path and the name are folded; the returned name keeps its stored case.
    query.bind(1, asciiLower(normalized(key))).bind(2, asciiLower(name));
    if (!query.step()) return std::nullopt;
    return RegistryValue{query.text(0), static_cast<RegistryType>(query.integer(1)), query.text(2)};
}

std::vector<RegistryValue> Registry::values(std::string_view key) const {
    std::lock_guard lock(store_->mutex);
    Store::Query query(*store_,
                       "SELECT v.name, v.type, v.data FROM vals AS v JOIN keys AS k ON v.key = k.id "
                       "WHERE k.folded = ?1 ORDER BY v.idx");
    query.bind(1, asciiLower(normalized(key)));
    std::vector<RegistryValue> result;
    while (query.step()) {
        result.push_back({query.text(0), static_cast<RegistryType>(query.integer(1)), query.text(2)});
    }
    return result;
}

std::vector<std::pair<std::string, std::vector<RegistryValue>>> Registry::subkeyValues(std::string_view key) const {
    std::lock_guard lock(store_->mutex);
    // A subkey without values still comes, as one row of NULLs.
    Store::Query query(*store_,
                       "SELECT k.id, k.name, v.name, v.type, v.data FROM keys AS k JOIN keys AS p ON k.parent = p.id "
                       "LEFT JOIN vals AS v ON v.key = k.id WHERE p.folded = ?1 ORDER BY k.id, v.idx");
    query.bind(1, asciiLower(normalized(key)));
    std::vector<std::pair<std::string, std::vector<RegistryValue>>> result;
    // Empty at first, so the first row always starts a pair; rows of one subkey come together
    // because of ORDER BY k.id.
    std::optional<sqlite3_int64> current;
    while (query.step()) {
        if (query.integer(0) != current) {
            current = query.integer(0);
            result.emplace_back(query.text(1), std::vector<RegistryValue>{});
        }
        // v.name is NOT NULL, so a NULL here marks a subkey with no values.
        if (!query.isNull(2)) {
            result.back().second.push_back(
                {query.text(2), static_cast<RegistryType>(query.integer(3)), query.text(4)});
        }
    }
    return result;
}

void Registry::setValue(std::string_view key, const RegistryValue& value) {
    std::lock_guard lock(store_->mutex);
    Store::WriteTransaction transaction(*store_);
    // Creates the whole key path if it is missing.
    sqlite3_int64 id = store_->ensureKey(key);
    // An existing value keeps its place in the enumeration order.
    Store::Query write(*store_,
                       "INSERT INTO vals(key, idx, name, folded, type, data) VALUES(?1, "
                       "(SELECT COALESCE(MAX(idx), -1) + 1 FROM vals WHERE key = ?1), ?2, ?3, ?4, ?5) "
                       "ON CONFLICT(key, folded) DO UPDATE SET name = excluded.name, type = excluded.type, "
                       "data = excluded.data");
    write.bind(1, id)
        .bind(2, value.name)
        .bind(3, asciiLower(value.name))
        .bind(4, static_cast<sqlite3_int64>(value.type))
        .bindBlob(5, value.data)
        .run();
    transaction.commit();
}

bool Registry::deleteValue(std::string_view key, std::string_view name) {
    std::lock_guard lock(store_->mutex);
    Store::WriteTransaction transaction(*store_);
    auto id = store_->keyId(asciiLower(normalized(key)));
    if (!id) return false;
    Store::Query erase(*store_, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    erase.bind(1, *id).bind(2, asciiLower(name)).run();
    // Read before the commit, so it counts only this DELETE; an unknown key returns false and
    // rolls back.
    bool removed = sqlite3_changes(store_->db) > 0;
    transaction.commit();
    return removed;
}

std::optional<std::string> Registry::getString(std::string_view key, std::string_view name) const {
    auto found = value(key, name);
    // The type must match exactly; a value of another type reads as absent.
    if (!found || found->type != RegistryType::String) return std::nullopt;
    return std::move(found->data);
}

std::optional<std::uint32_t> Registry::getDWord(std::string_view key, std::string_view name) const {
    auto found = value(key, name);
    if (!found || found->type != RegistryType::DWord) return std::nullopt;
    return le32Value(found->data);
}

// Accepts a DWord or a String of decimal digits only: "42" gives 42, while "42 ", "+1", "-1" and
// "4294967296" give nullopt.
std::optional<std::uint32_t> Registry::getNumber(std::string_view key, std::string_view name) const {
    auto found = value(key, name);
    if (!found) return std::nullopt;
    if (found->type == RegistryType::DWord) return le32Value(found->data);
    if (found->type != RegistryType::String || found->data.empty()) return std::nullopt;
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(found->data.data(), found->data.data() + found->data.size(), number);
    if (error != std::errc() || end != found->data.data() + found->data.size()) return std::nullopt;
    return number;
}

std::optional<std::string> Registry::getBinary(std::string_view key, std::string_view name) const {
    auto found = value(key, name);
    // The data of a Binary value as it is stored, and nullopt for any other type.
    if (!found || found->type != RegistryType::Binary) return std::nullopt;
    return std::move(found->data);
}

void Registry::setString(std::string_view key, std::string_view name, std::string_view text) {
    setValue(key, RegistryValue{std::string(name), RegistryType::String, std::string(text)});
}

void Registry::setDWord(std::string_view key, std::string_view name, std::uint32_t number) {
    // The number is stored as the bytes le32Bytes makes, which getDWord and getNumber read back
    // with le32Value.
    setValue(key, RegistryValue{std::string(name), RegistryType::DWord, le32Bytes(number)});
}

void Registry::setBinary(std::string_view key, std::string_view name, std::string_view bytes) {
    setValue(key, RegistryValue{std::string(name), RegistryType::Binary, std::string(bytes)});
}

}  // namespace tolvar
