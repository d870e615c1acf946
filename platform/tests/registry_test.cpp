/*
 * Tests the SQLite-based Registry store and RegistryRoots, which keeps one store file per root in
 * a folder. Single-process tests cover typed values, keys and names matched without regard to
 * case, value order, deleting a subtree, and the bulk subkeyValues read. Others check that a
 * read-only open leaves inotify watchers nothing to react to, and which file mode a store is made
 * with. Forked processes write, create, or are killed mid-write on one shared file, with results
 * checked through spawn and waitExit and through SQLite's integrity check.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tolvar {
namespace {

using testing::TempDir;

// Collects value names in order, so whole sequences can be compared.
std::vector<std::string> names(const std::vector<RegistryValue>& values) {
    std::vector<std::string> out;
    for (const auto& value : values) out.push_back(value.name);
    return out;
}

class RegistryTest : public ::testing::Test {
protected:
    TempDir dir;
    // dir is declared before reg, so the folder exists when the store opens; members are destroyed
    // in reverse, so the store closes before the folder is removed.
    Registry reg{dir.file("test.db")};
};

TEST_F(RegistryTest, TypedValuesRoundTripAndOtherTypesReadAsAbsent) {
    reg.setString("SOFTWARE\\TARN\\TOLVAR", "SmtpIp", "mail.example.jp");
    // A DWORD is stored little-endian: 0x01020304 reads back as the raw bytes 04 03 02 01.
    reg.setDWord("SOFTWARE\\TARN\\TOLVAR", "Port", 0x01020304);
    // The explicit length 3 keeps the leading NUL byte, which a plain C string would end at.
    reg.setBinary("SOFTWARE\\TARN\\TOLVAR", "Blob", std::string("\0\xff\x01", 3));

    EXPECT_EQ(reg.getString("SOFTWARE\\TARN\\TOLVAR", "SmtpIp"), "mail.example.jp");
    EXPECT_EQ(reg.getDWord("SOFTWARE\\TARN\\TOLVAR", "Port"), 0x01020304u);
    EXPECT_EQ(reg.value("SOFTWARE\\TARN\\TOLVAR", "Port")->data, std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(reg.getBinary("SOFTWARE\\TARN\\TOLVAR", "Blob"), std::string("\0\xff\x01", 3));

    // A value of another type reads as absent rather than being converted.
    EXPECT_EQ(reg.getDWord("SOFTWARE\\TARN\\TOLVAR", "SmtpIp"), std::nullopt);
    EXPECT_EQ(reg.getString("SOFTWARE\\TARN\\TOLVAR", "Port"), std::nullopt);
    EXPECT_EQ(reg.getString("SOFTWARE\\TARN\\TOLVAR", "Missing"), std::nullopt);
    EXPECT_EQ(reg.getString("SOFTWARE\\Other", "SmtpIp"), std::nullopt);

    // An empty binary value exists and is distinct from a missing one.
    reg.setBinary("K", "Empty", "");
    ASSERT_TRUE(reg.getBinary("K", "Empty").has_value());
    EXPECT_EQ(*reg.getBinary("K", "Empty"), "");
}

TEST_F(RegistryTest, KeysAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    reg.setString("Software\\Tarn", "AdminMail", "a@example.jp");
    // The key keeps the spelling it was created with, Software, yet other cases and a trailing
    // backslash still find it.
    EXPECT_TRUE(reg.keyExists("SOFTWARE\\TARN"));
    EXPECT_TRUE(reg.keyExists("software\\tarn\\"));
    EXPECT_EQ(reg.getString("SOFTWARE\\TARN", "ADMINMAIL"), "a@example.jp");

    // A write under another case replaces the value and takes the new spelling, so one value
    // remains, named adminmail.
    reg.setString("SOFTWARE\\TARN", "adminmail", "b@example.jp");
    auto all = reg.values("software\\TARN");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "adminmail");
    EXPECT_EQ(all[0].data, "b@example.jp");
    EXPECT_EQ(reg.subkeys(""), std::vector<std::string>{"Software"});
}

TEST_F(RegistryTest, ValuesEnumerateInInsertionOrderAndUpdatesKeepTheirPlace) {
    for (const char* name : {"c", "a", "b"}) reg.setString("K", name, name);
    // The update renames a to A but keeps it in second place.
    reg.setString("K", "A", "changed");
    EXPECT_EQ(names(reg.values("K")), (std::vector<std::string>{"c", "A", "b"}));

    // Deletion matches the name without regard to case, so a second delete of c finds nothing.
    EXPECT_TRUE(reg.deleteValue("K", "C"));
    EXPECT_FALSE(reg.deleteValue("K", "c"));
    EXPECT_FALSE(reg.deleteValue("NoSuchKey", "c"));
    // A value set again after deletion goes to the end.
    reg.setString("K", "c", "again");
    EXPECT_EQ(names(reg.values("K")), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_TRUE(reg.values("NoSuchKey").empty());
}

TEST_F(RegistryTest, DeleteKeyRemovesItsSubtreeOnly) {
    reg.createKey("A\\B\\C\\D");
    reg.setString("A\\B\\C", "v", "1");
    reg.setString("A\\BC", "v", "2");
    // B[ and BC both start with B, and [ is special in GLOB patterns. Deleting A\B must spare
    // both.
    reg.setString("A\\B[", "v", "3");
    // Subkeys list in creation order and are found from a lower-case parent name.
    EXPECT_EQ(reg.subkeys("a"), (std::vector<std::string>{"B", "BC", "B["}));

    EXPECT_TRUE(reg.deleteKey("a\\b"));
    EXPECT_FALSE(reg.keyExists("A\\B"));
    EXPECT_FALSE(reg.keyExists("A\\B\\C\\D"));
    EXPECT_EQ(reg.getString("A\\B\\C", "v"), std::nullopt);
    EXPECT_EQ(reg.getString("A\\BC", "v"), "2");
    EXPECT_EQ(reg.getString("A\\B[", "v"), "3");
    EXPECT_FALSE(reg.deleteKey("A\\B"));
    // The empty root key cannot be deleted.
    EXPECT_FALSE(reg.deleteKey(""));

    // A key created again after deletion starts empty.
    reg.createKey("A\\B\\C");
    EXPECT_TRUE(reg.values("A\\B\\C").empty());
}

// The bulk read must agree with subkeys() and values() read one by one: the
// same keys in the same order, each with its own values, none of a deeper
// key, of a sibling whose name starts alike, or of the parent itself.
TEST_F(RegistryTest, SubkeyValuesReadsWhatSubkeysAndValuesReadOneByOne) {
    reg.setString("Services", "OwnValue", "of the parent");
    reg.setString("Services\\Beta", "b", "1");
    reg.setDWord("Services\\Beta", "a", 7);
    reg.createKey("Services\\Empty");
    reg.setString("Services\\ALPHA", "x", "2");
    reg.setString("Services\\Beta", "B", "changed");  // keeps its place
    reg.setString("Services\\Alpha\\Deeper", "hidden", "3");
    reg.setString("ServicesToo\\Gamma", "hidden", "4");

    // A lower-case name with a trailing backslash reaches Services.
    const auto bulk = reg.subkeyValues("services\\");
    std::vector<std::string> bulkNames;
    for (const auto& [name, values] : bulk) bulkNames.push_back(name);
    EXPECT_EQ(bulkNames, reg.subkeys("Services"));
    // Creation order is kept: ALPHA keeps its first spelling even though Alpha\Deeper was written
    // later.
    EXPECT_EQ(bulkNames, (std::vector<std::string>{"Beta", "Empty", "ALPHA"}));
    for (const auto& [name, values] : bulk) {
        const auto single = reg.values("Services\\" + name);
        ASSERT_EQ(names(values), names(single)) << name;
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i].type, single[i].type) << name;
            EXPECT_EQ(values[i].data, single[i].data) << name;
        }
    }
    // Beta holds b, renamed to B by the later write but still first, followed by a.
    EXPECT_EQ(names(bulk[0].second), (std::vector<std::string>{"B", "a"}));
    EXPECT_TRUE(bulk[1].second.empty());

    // A missing key and a key without subkeys both give an empty result.
    EXPECT_TRUE(reg.subkeyValues("NoSuchKey").empty());
    EXPECT_TRUE(reg.subkeyValues("Services\\Empty").empty());
}

// Every engine watches the machine's store and reads it again when it changes:
// a read that looked like a change to the others would set them all reading.
TEST_F(RegistryTest, AReadOnlyOpenReadsAndLeavesTheStoreUnchangedForItsWatchers) {
    reg.setString("SOFTWARE\\TARN", "SmtpIp", "127.0.0.1");
    // Non-blocking, so the read loop ends once the queued events are drained.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    ASSERT_GE(::inotify_add_watch(inotify, dir.path().c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE), 0);
    {
        // Opened in its own scope, so closing it happens before the events are read.
        const Registry reader(dir.file("test.db"), Registry::ReadOnly{});
        EXPECT_EQ(reader.getString("SOFTWARE\\TARN", "SmtpIp"), "127.0.0.1");
        // const_cast reaches the non-const setter; a write through a read-only open must throw.
        EXPECT_THROW(const_cast<Registry&>(reader).setString("SOFTWARE\\TARN", "SmtpIp", "x"), RegistryError);
    }
    alignas(inotify_event) char buffer[4096];
    std::vector<std::string> changed;
    for (ssize_t n; (n = ::read(inotify, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Each event's name of len bytes follows its fixed header, so the next event starts
            // that far on.
            at += sizeof(inotify_event) + event->len;
            const std::string name = event->len ? event->name : "";
            // isStoreChange keeps only events that a watcher of test.db would take as a change.
            if (isStoreChange("test.db", name, event->mask)) changed.push_back(name);
        }
    }
    ::close(inotify);
    EXPECT_TRUE(changed.empty()) << changed.front();
    // A read-only open of a missing file throws instead of creating the file.
    EXPECT_THROW(Registry(dir.file("missing.db"), Registry::ReadOnly{}), RegistryError);
}

TEST(RegistryRoots, RootsAreSeparateFilesInTheirFolderAndPersist) {
    TempDir dir;
    std::string folder = dir.file("state/nested");
    {
        // The nested folder does not exist yet; writing through the roots makes it.
        RegistryRoots roots(folder);
        roots.localMachine().setString("SOFTWARE\\TARN\\TOLVAR", "SmtpIp", "hklm");
        roots.currentUser().setString("SOFTWARE\\TARN\\TOLVAR", "SmtpIp", "hkcu");
        // localMachine returns the same object as root(LocalMachine).
        EXPECT_EQ(&roots.localMachine(), &roots.root(RegistryRoot::LocalMachine));
    }
    // The stores are reopened by file name after the roots are gone, and the lookups ignore case.
    EXPECT_TRUE(std::filesystem::exists(folder + "/HKLM.db"));
    EXPECT_EQ(Registry(folder + "/HKLM.db").getString("software\\tarn\\tolvar", "smtpip"), "hklm");
    EXPECT_EQ(Registry(folder + "/HKCU.db").getString("SOFTWARE\\TARN\\TOLVAR", "SmtpIp"), "hkcu");
}

TEST(RegistryRoots, AStoreThatCannotBeOpenedFailsEveryTime) {
    TempDir dir;
    const std::string folder = dir.file("blocked");
    std::filesystem::create_directories(folder + "/HKLM.db");  // a folder where the database should be
    RegistryRoots roots(folder);
    // A failed open is not cached: the next call tries again and throws again, while the other
    // root still opens.
    EXPECT_ANY_THROW(roots.localMachine());
    EXPECT_ANY_THROW(roots.localMachine()) << "no broken store is kept for the next caller";
    EXPECT_NO_THROW(roots.currentUser());
}

TEST(RegistryRoots, TheMachineStoreAndTheAccountsStoreLiveInTheirOwnFolders) {
    TempDir dir;
    tolvar::Places places;
    places.machineStore = dir.path() / "machine";
    places.userStore = dir.path() / "account";
    RegistryRoots roots(places);
    roots.localMachine().setString("SOFTWARE\\X", "Where", "machine");
    roots.currentUser().setString("SOFTWARE\\X", "Where", "account");
    EXPECT_TRUE(std::filesystem::exists(places.machineStore / "HKLM.db"));
    EXPECT_TRUE(std::filesystem::exists(places.userStore / "HKCU.db"));
    EXPECT_FALSE(std::filesystem::exists(places.machineStore / "HKCU.db"));
    EXPECT_FALSE(std::filesystem::exists(places.userStore / "HKLM.db"));
    // folder() reports the machine store's folder.
    EXPECT_EQ(roots.folder(), places.machineStore.string());
}

// A check, an administrator or the engines' account opening a store made by
// another leaves its mode alone, whichever sharing it asks for.
TEST(RegistryRoots, AStoreIsMadeWithItsSharingsModeAndAnExistingOneKeepsItsOwn) {
    TempDir dir;
    namespace fs = std::filesystem;
    // Group sharing makes a new store 0660; the default makes it 0600.
    Registry(dir.file("machine.db"), Registry::Sharing::Group).setString("K", "v", "1");
    Registry(dir.file("own.db")).setString("K", "v", "1");
    EXPECT_EQ(fs::status(dir.file("machine.db")).permissions(), fs::perms(0660));
    EXPECT_EQ(fs::status(dir.file("own.db")).permissions(), fs::perms(0600));

    fs::rename(dir.file("machine.db"), dir.file("HKLM.db"));
    // Opening the existing file through the roots keeps the 0660 it was made with.
    RegistryRoots(dir.path().string()).localMachine().setString("K", "w", "2");
    EXPECT_EQ(fs::status(dir.file("HKLM.db")).permissions(), fs::perms(0660));
    // A 0640 file opened with group sharing stays 0640, since the mode is only set when a store is
    // made.
    fs::permissions(dir.file("own.db"), fs::perms(0640));
    Registry(dir.file("own.db"), Registry::Sharing::Group).setString("K", "w", "2");
    EXPECT_EQ(fs::status(dir.file("own.db")).permissions(), fs::perms(0640));
}

// The child runs body and exits 0, or exits 2 on any exception. _exit keeps it from running the
// inherited test framework's exit handlers and static destructors.
pid_t spawn(const std::function<void()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RegistryProcesses, TwoWritersAtOnceLoseNothing) {
    TempDir dir;
    std::string path = dir.file("shared.db");
    // Both create the store too: the first open is part of the race.
    constexpr int kEach = 150;
    auto writer = [&](char tag) {
        return spawn([&, tag] {
            // Each child opens its own Registry after the fork.
            Registry reg(path);
            for (int i = 0; i < kEach; ++i) {
                // The tag a or b keeps the two writers' value names apart.
                reg.setString("Shared", std::string(1, tag) + std::to_string(i), std::to_string(i));
                reg.setString(std::string("Own\\") + tag + std::to_string(i), "v", "x");
            }
        });
    };
    pid_t first = writer('a');
    pid_t second = writer('b');
    EXPECT_EQ(waitExit(first), 0);
    EXPECT_EQ(waitExit(second), 0);

    Registry reg(path);
    EXPECT_EQ(reg.values("Shared").size(), 2u * kEach);
    EXPECT_EQ(reg.subkeys("Own").size(), 2u * kEach);
    EXPECT_EQ(reg.getString("Shared", "b149"), "149");
}

// A first start: an engine reads the store the moment it is there, while
// tolvar-web and another engine make it.
TEST(RegistryProcesses, AStoreBeingMadeIsNeverMetWithoutItsTables) {
    // Creation is a race, so it is repeated over 20 fresh folders.
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        const std::string path = dir.file("HKLM.db");
        const pid_t first = spawn([&] { Registry(path, Registry::Sharing::Group).setString("K", "a", "1"); });
        const pid_t second = spawn([&] { Registry(path, Registry::Sharing::Group).setString("K", "b", "2"); });
        std::string failure;
        for (bool done = false; !done && failure.empty();) {
            // waitpid with WNOHANG returns 0 while the child still runs.
            done = waitpid(second, nullptr, WNOHANG) != 0;  // one last read after it ended
            // Before the file exists a read-only open would throw, so the reader waits.
            if (!std::filesystem::exists(path)) continue;
            try {
                // Any RegistryError here means the reader met a store in an unfinished state.
                Registry(path, Registry::ReadOnly{}).values("K");
            } catch (const RegistryError& error) {
                failure = error.what();
            }
        }
        EXPECT_EQ(failure, "") << "round " << round;
        EXPECT_EQ(waitExit(first), 0);
        EXPECT_EQ(Registry(path).values("K").size(), 2u);
        // The file ends up with group sharing's 0660 whichever writer made it.
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0660));
        // No file with .making in its name may be left in the folder.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".making"), std::string::npos) << entry.path();
        if (!failure.empty()) break;
    }
}

std::string integrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    std::string result = sqlite3_step(stmt) == SQLITE_ROW
                             ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                             : "no answer";
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

TEST(RegistryProcesses, AWriterKilledMidWriteLeavesTheStoreConsistent) {
    TempDir dir;
    std::string path = dir.file("killed.db");
    Registry(path).createKey("Busy");
    // A 64 KiB payload makes each write large enough for the kill to land during one.
    const std::string big(64 * 1024, 'x');
    for (int round = 0; round < 4; ++round) {
        pid_t pid = spawn([&] {
            Registry reg(path);
            for (int i = 0;; ++i) {
                // Each key and its value are written together or not at all.
                reg.setString("Busy\\" + std::to_string(round) + "_" + std::to_string(i), "payload", big);
            }
        });
        // The delay grows each round, 30, 55, 80 and then 105 ms, so the kill lands at different
        // points.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 25 * round));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        EXPECT_EQ(integrityCheck(path), "ok");
        Registry reg(path);
        // Every key that exists must hold its full payload, never a partial one.
        for (const auto& key : reg.subkeys("Busy")) {
            ASSERT_EQ(reg.getString("Busy\\" + key, "payload"), big) << key;
        }
        // The store must still accept writes after a writer was killed.
        reg.setString("After", "round", std::to_string(round));
        EXPECT_EQ(reg.getString("After", "round"), std::to_string(round));
    }
}

}  // namespace
}  // namespace tolvar
