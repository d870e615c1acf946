// Password files as a service reads them unattended and as a person names
// them on a command line: what each takes, and what a service refuses at
// once rather than wait on for good.
#include "mail/core/password_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tests/support/temp_dir.h"

namespace tolvar::mail {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::TempDir;

// Holds the password, or nullopt when refused, together with the problem text the reader gave.
struct Read {
    std::optional<std::string> password;
    std::string problem;
};

// On a thread of its own, so that a read that blocks fails the test rather than hang it.
std::optional<Read> readWithin(const std::string& path, PasswordFileAccess access) {
    auto reading = std::async(std::launch::async, [path, access] {
        Read read;
        read.password = readPasswordFile(path, read.problem, access);
        return read;
    });
    // A reader that blocks holds the test up for at most 20 seconds before being counted as
    // blocked.
    if (reading.wait_for(20s) == std::future_status::ready) return reading.get();
    // Lets a reader caught in a FIFO's open or read go, so that the test can end.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
        [[maybe_unused]] const auto written = ::write(writer, "x\n", 2);
        ::close(writer);
    }
    // The reading thread has ended before the function returns.
    reading.wait();
    return std::nullopt;
}

// chmod runs after the write, so the file's mode is exactly the one given, whatever the umask.
std::string regularFile(const TempDir& dir, const std::string& name, const std::string& content, mode_t mode) {
    const std::string path = dir.file(name);
    tolvar::testing::writeBytes(path, content);
    ::chmod(path.c_str(), mode);
    return path;
}

TEST(PasswordFile, AServiceRefusesAtOnceWhatIsNotARegularFileAndSaysWhatItIs) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.file("socket");
    // Binding the socket creates its file at socketPath. At most sun_path-1 bytes are copied, so
    // the zeroed last byte ends the path.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

    struct Case {
        std::string path;
        const char* kind;
    } cases[] = {
        {fifo, "is a FIFO"},
        {folder, "is a directory"},
        {"/dev/null", "is a character device"},
        {"/dev/zero", "is a character device"},
        {socketPath, "is a socket"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        // OwnerOnly is the service's mode, and every case must return at once with the file's kind
        // named in the problem.
        const auto read = readWithin(test.path, PasswordFileAccess::OwnerOnly);
        ASSERT_TRUE(read) << "the read blocked";
        EXPECT_FALSE(read->password);
        EXPECT_EQ(read->problem, "the password file " + test.path + " " + test.kind + "; it must be a regular file");
    }
    ::close(listening);
}

// Only the first line is taken, without its CRLF. A file without a line end works too, and an
// empty file gives an empty password rather than nullopt. A group-readable mode is refused and
// named in octal, and so is content one byte over kMaxPasswordBytes.
TEST(PasswordFile, TheFirstLineOfARegularFileThatOnlyItsOwnerMayRead) {
    TempDir dir;
    struct Case {
        std::string content;
        mode_t mode;
        std::optional<std::string> password;
        std::string problem;
    } cases[] = {
        {"s3cret\r\nnext line\n", 0600, "s3cret", ""},
        {"s3cret", 0400, "s3cret", ""},
        {"", 0600, "", ""},
        {"s3cret\n", 0640, std::nullopt, "may be read by others (mode 0640)"},
        {std::string(kMaxPasswordBytes + 1, 'x'), 0600, std::nullopt, "is longer than 4096 bytes"},
    };
    int number = 0;
    for (const Case& test : cases) {
        const std::string path = regularFile(dir, "pass" + std::to_string(++number), test.content, test.mode);
        SCOPED_TRACE(path);
        const auto read = readWithin(path, PasswordFileAccess::OwnerOnly);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->password, test.password);
        // An empty expected problem matches any text, since find of "" returns 0.
        EXPECT_NE(read->problem.find(test.problem), std::string::npos) << read->problem;
        EXPECT_EQ(read->problem.find("s3cret"), std::string::npos) << "never the password";
    }
}

// With Any access, a pipe reached through /proc/self/fd and a character device are read like
// files.
TEST(PasswordFile, APersonMayNameAPipeOrADevice) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // The write end is closed before the read, so the reader sees end of file after the one line.
    ASSERT_EQ(::write(pipeEnds[1], "from a pipe\n", 12), 12);
    ::close(pipeEnds[1]);
    const auto piped = readWithin("/proc/self/fd/" + std::to_string(pipeEnds[0]), PasswordFileAccess::Any);
    ::close(pipeEnds[0]);
    ASSERT_TRUE(piped);
    EXPECT_EQ(piped->password, "from a pipe") << piped->problem;

    const auto empty = readWithin("/dev/null", PasswordFileAccess::Any);
    ASSERT_TRUE(empty);
    // /dev/null gives an empty password, not a refusal.
    EXPECT_EQ(empty->password, "");
}

}  // namespace
}  // namespace tolvar::mail
