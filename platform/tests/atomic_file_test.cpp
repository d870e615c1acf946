#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "platform/numbered_error.h"
#include "tests/support/temp_dir.h"

using namespace tolvar;
using tolvar::testing::readBytes;
using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

// The error a replacement raises, or "" when it succeeds.
std::string replaceError(const std::string& path, std::string_view bytes) {
    try {
        replaceFileAtomically(path, bytes);
        return {};
    } catch (const NumberedError& e) {
        return e.what();
    }
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A save of path in a child process, stopped after its first bytes; the
// child's pid once its temporary file is there.
pid_t saveInAChild(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        try {
            AtomicFileWriter file(path);
            file.write("half of it");
            (void)!::write(ready[1], "", 1);
            for (;;) ::pause();
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(ready[1]);
    char byte;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return started ? child : -1;
}

}  // namespace

TEST(AtomicFile, ReplacesFilesAndWritesThroughLinks) {
    TempDir dir;
    const auto file = dir.file("f");
    EXPECT_EQ(replaceError(file, "new"), "");  // a missing path is created
    ::chmod(file.c_str(), 0640);
    EXPECT_EQ(replaceError(file, "again"), "");
    EXPECT_EQ(readBytes(file), "again");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));

    const auto link = dir.file("link");
    fs::create_symlink(file, link);
    EXPECT_EQ(replaceError(link, "through"), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(file), "through");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporary left
}

TEST(AtomicFile, RefusesAFolderAndAnEmptyName) {
    TempDir dir;
    const auto folder = dir.file("folder");
    fs::create_directory(folder);
    writeBytes(dir.file("folder/inside"), "kept");
    EXPECT_NE(replaceError(folder, "x").find(folder + " (Is a directory)"), std::string::npos);
    EXPECT_NE(replaceError("", "x").find("no file name given"), std::string::npos);
    const auto linkToFolder = dir.file("link");
    fs::create_directory_symlink(folder, linkToFolder);
    EXPECT_NE(replaceError(linkToFolder, "x"), "");
    EXPECT_EQ(readBytes(dir.file("folder/inside")), "kept");
    EXPECT_TRUE(fs::is_directory(folder));
}

// A device or FIFO is written into in place, as cp does, never replaced by a
// file; a write it refuses is an error.
TEST(AtomicFile, WritesIntoDevicesAndFifosInPlace) {
    TempDir dir;
    EXPECT_EQ(replaceError("/dev/null", "gone"), "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_NE(replaceError("/dev/full", "x").find("/dev/full"), std::string::npos);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    const auto fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = readBytes(fifo); });
    EXPECT_EQ(replaceError(fifo, "through the pipe"), "");
    reader.join();
    EXPECT_EQ(got, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A save killed before its end leaves its temporary file; the next save of
// the same file removes it. A save still running, in this process or another,
// keeps its own, and names of any other pattern stay.
TEST(AtomicFile, ASaveRemovesOnlyTheTemporariesThatKilledSavesLeft) {
    TempDir dir;
    const auto file = dir.file("out.xml");
    writeBytes(file, "old");
    for (const char* other : {".out.xml.ABCDE", ".out.xml.ABCDEFG", ".out.xml.AB-DEF", "out.xml.ABCDEF",
                              ".other.xml.ABCDEF", ".out.xml.XXXXXX.bak"}) {
        writeBytes(dir.file(other), "not a temporary of out.xml");
    }
    fs::create_directory(dir.file(".out.xml.FOLDER"));
    fs::create_symlink(dir.file("out.xml.ABCDEF"), dir.file(".out.xml.LINKED"));
    const auto others = namesIn(dir.path());

    const pid_t child = saveInAChild(file);
    ASSERT_GT(child, 0);
    const auto whileTheChildSaves = namesIn(dir.path());
    ASSERT_EQ(whileTheChildSaves.size(), others.size() + 1);
    EXPECT_EQ(replaceError(file, "first"), "");
    EXPECT_EQ(namesIn(dir.path()), whileTheChildSaves) << "a running save keeps its temporary";

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(namesIn(dir.path()), whileTheChildSaves) << "the killed save left its temporary";
    AtomicFileWriter running(file);
    running.write("running");
    const auto whileThisSaves = namesIn(dir.path());
    EXPECT_EQ(whileThisSaves.size(), whileTheChildSaves.size()) << "the next save took the leftover's place";
    EXPECT_NE(whileThisSaves, whileTheChildSaves);
    EXPECT_EQ(replaceError(file, "second"), "");
    EXPECT_EQ(readBytes(file), "second");
    EXPECT_EQ(namesIn(dir.path()), whileThisSaves) << "a running save keeps its temporary";

    running.commit();
    EXPECT_EQ(readBytes(file), "running");
    EXPECT_EQ(namesIn(dir.path()), others);
}

// A file only its own process saves reuses one temporary name: a killed save
// leaves that one file, which the next save takes over; the mode stays.
TEST(AtomicFile, ASoleWritersSavesReuseOneTemporaryFile) {
    TempDir dir;
    const auto file = dir.file("status.json");
    const AtomicWriteOptions sole{.durable = false, .sweepLeftovers = false, .soleWriter = true};
    replaceFileAtomically(file, "first", sole);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    writeBytes(dir.file(".status.json.tmp"), "a longer leftover of a killed save");
    {
        AtomicFileWriter running(file, sole);
        running.write("second");
        EXPECT_EQ(readBytes(file), "first") << "readers see the old content while a save runs";
        running.commit();
    }
    EXPECT_EQ(readBytes(file), "second");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"status.json"});
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A file saved often in a shared folder sweeps once, not at each save.
TEST(AtomicFile, ASaveWithoutTheSweepLeavesLeftoversToTheSweepAlone) {
    TempDir dir;
    const auto file = dir.file("out.json");
    const pid_t killed = saveInAChild(file);
    ASSERT_GT(killed, 0);
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    const auto withLeftover = namesIn(dir.path());
    ASSERT_EQ(withLeftover.size(), 1u);

    const AtomicWriteOptions inMemory{.durable = false, .sweepLeftovers = false};
    for (const char* content : {"first", "second"}) {
        replaceFileAtomically(file, content, inMemory);
        EXPECT_EQ(readBytes(file), content);
    }
    auto withBoth = withLeftover;
    withBoth.insert("out.json");
    EXPECT_EQ(namesIn(dir.path()), withBoth) << "no save of its own listed the folder";

    AtomicFileWriter running(file, inMemory);
    running.write("running");
    removeLeftoverTemporaries(file);
    EXPECT_EQ(namesIn(dir.path()).size(), 2u) << "the leftover went, the running save's temporary stayed";
    EXPECT_FALSE(namesIn(dir.path()).contains(*withLeftover.begin()));
    running.commit();
    EXPECT_EQ(readBytes(file), "running");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.json"});
}
