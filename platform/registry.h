#pragma once
// The registry: two roots, HKLM and HKCU, each kept in one SQLite database
// (WAL mode) in one folder, HKLM.db and HKCU.db. Programs take the folder from
// defaultRegistryFolder() in main and hand the roots down. Keys are paths with "\" compared without regard to
// case; values are typed and enumerate in a stable order by index. Several
// processes may use one store at once.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/places.h"

namespace tolvar {

enum class RegistryRoot { LocalMachine, CurrentUser };  // HKLM, HKCU

enum class RegistryType : std::uint32_t { String = 1, Binary = 3, DWord = 4 };  // REG_SZ, REG_BINARY, REG_DWORD

// The store could not be opened or written (disk full, damaged file, ...).
class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(const std::string& what);
};

struct RegistryValue {
    std::string name;
    RegistryType type = RegistryType::String;
    // String: UTF-8 text. Binary: the bytes. DWord: 4 bytes, little-endian.
    std::string data;
};

// Whether an inotify event in a store's folder (watched for IN_MODIFY,
// IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE) tells that the store named
// storeName ("HKLM.db") changed: a commit writes its write-ahead log, a
// checkpoint or a replacement the store itself. Closing the log after only
// reading it is no change: every reader does that.
bool isStoreChange(std::string_view storeName, std::string_view eventName, std::uint32_t mask);

class Registry {
public:
    // The store in one database file, created when missing: whole at once,
    // so no reader meets it without its tables. Who may open a store this
    // makes besides its owner: nobody, or (the machine's store) the group of
    // its folder, the administrators. An existing store keeps its mode.
    enum class Sharing { Owner, Group };
    explicit Registry(const std::string& databasePath, Sharing sharing = Sharing::Owner);
    // An existing store opened to read only: nothing is written, not even the
    // store's mode, so watchers of the file see no change (a close after
    // writing is one). Raises RegistryError when there is no store; writes raise too.
    struct ReadOnly {};
    Registry(const std::string& databasePath, ReadOnly);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::string& databasePath() const;

    bool keyExists(std::string_view key) const;
    void createKey(std::string_view key);                     // with missing parents
    bool deleteKey(std::string_view key);                     // with its subkeys and values
    std::vector<std::string> subkeys(std::string_view key) const;  // names, stable order

    std::optional<RegistryValue> value(std::string_view key, std::string_view name) const;
    std::vector<RegistryValue> values(std::string_view key) const;  // stable order by index
    // Every subkey of key with its values, in the orders of subkeys() and
    // values(), read at once: one query in place of one for each subkey.
    std::vector<std::pair<std::string, std::vector<RegistryValue>>> subkeyValues(std::string_view key) const;
    void setValue(std::string_view key, const RegistryValue& value);  // creates the key
    bool deleteValue(std::string_view key, std::string_view name);

    // Typed shortcuts; absent or of another type gives nullopt.
    std::optional<std::string> getString(std::string_view key, std::string_view name) const;
    std::optional<std::uint32_t> getDWord(std::string_view key, std::string_view name) const;
    // A number an administrator may store either way: a REG_DWORD, or a
    // REG_SZ of decimal digits alone (as tolvar-reg set writes by default).
    std::optional<std::uint32_t> getNumber(std::string_view key, std::string_view name) const;
    std::optional<std::string> getBinary(std::string_view key, std::string_view name) const;
    void setString(std::string_view key, std::string_view name, std::string_view text);
    void setDWord(std::string_view key, std::string_view name, std::uint32_t number);
    void setBinary(std::string_view key, std::string_view name, std::string_view bytes);

private:
    struct Store;
    std::unique_ptr<Store> store_;
};

// Both roots: HKLM.db in the machine's folder, HKCU.db in the account's (one
// folder for both in the per-account mode). Each store opens on first use, so
// a program whose registry cannot be opened still runs and sees the failure
// where it reads; a store that failed to open is tried again on the next use.
class RegistryRoots {
public:
    explicit RegistryRoots(std::string folder);
    RegistryRoots(std::string machineFolder, std::string userFolder);
    explicit RegistryRoots(const Places& places);
    RegistryRoots(const RegistryRoots&) = delete;
    RegistryRoots& operator=(const RegistryRoots&) = delete;

    const std::string& folder() const { return machineFolder_; }  // HKLM's
    std::string storePath(RegistryRoot which) const;  // the database file, whether it exists or not
    // Creates the folder when missing; throws RegistryError when it cannot be opened.
    Registry& root(RegistryRoot which);
    Registry& localMachine() { return root(RegistryRoot::LocalMachine); }
    Registry& currentUser() { return root(RegistryRoot::CurrentUser); }

private:
    std::string machineFolder_, userFolder_;
    Registry::Sharing machineSharing_ = Registry::Sharing::Owner;
    std::mutex mutex_;
    std::unique_ptr<Registry> localMachine_;
    std::unique_ptr<Registry> currentUser_;
};

}  // namespace tolvar
