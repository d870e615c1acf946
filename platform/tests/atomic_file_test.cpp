#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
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
