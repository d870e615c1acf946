/*
 * Tests the line protocol spoken between the tools and the supervisor. encodeLine and decodeLine
 * must round-trip any field, and serveRequest must refuse malformed requests with
 * InvalidParameter. Who asked for a start or stop reaches the journal only once the request
 * succeeds, and statusOfFields must reject out-of-range fields. SupervisorClient must resend a
 * request without its who-asked field when an older supervisor refuses it. Each test builds its
 * own temporary registry; the last one runs a fake supervisor on a Unix socket in a thread.
 */
#include "services/supervisor_protocol.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/unique_fd.h"
#include "services/service_manager.h"
#include "services/supervisor_client.h"
#include "tests/support/temp_dir.h"

namespace tolvar::services {
namespace {

TEST(SupervisorProtocol, FieldsWithSeparatorsAndEscapesComeBackWhole) {
    // The fields cover an empty field, the tab separator, newline and CR, backslashes followed by
    // a letter, a lone backslash and multi-byte UTF-8.
    const std::vector<std::string> fields{"", "a\tb", "line\nnext\r", "back\\slash\\t", "\\", "日本語"};
    const std::string line = encodeLine(fields);
    // The only newline in an encoded line is its last character, so every newline inside a field
    // must have been escaped.
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    // decodeLine takes the line without its closing newline.
    EXPECT_EQ(decodeLine(std::string_view(line).substr(0, line.size() - 1)), fields);
    // An empty line is one empty field, not zero fields.
    EXPECT_EQ(decodeLine(""), std::vector<std::string>{""});
}

TEST(SupervisorProtocol, MalformedLinesAndRequestsAreRefused) {
    // Raw LF and CR must arrive escaped; a trailing lone backslash and an unknown escape are
    // refused as well.
    for (std::string_view bad : {"raw\nLF", "raw\rCR", "ends in \\", "unknown \\x escape"}) {
        EXPECT_EQ(decodeLine(bad), std::nullopt) << bad;
    }
    testing::TempDir dir;
    Registry registry(dir.file("HKLM.db"));
    ServiceManager services(registry);
    // Every refusal starts with this prefix; rfind(prefix, 0) == 0 tests "starts with".
    const std::string refused = "ERR\t" + std::to_string(ServiceError::InvalidParameter) + "\t";
    for (std::string_view bad : {"", "reboot\tX", "start", "start\tA\tB\tC", "stop\tA\t", "stop\tA\tweb:a\\nforged",
                                 "query\tA\tB", "create\tX\t9\t\t/bin/true", "create\tX\t2", "query\t\\q"}) {
        EXPECT_EQ(serveRequest(services, bad).rfind(refused, 0), 0u) << bad;
    }
    // None of the refused create requests registered a service.
    EXPECT_TRUE(services.list().empty());
    // A well-formed request for an unknown service passes parsing and gets 1060 naming the service
    // instead of InvalidParameter.
    EXPECT_EQ(serveRequest(services, "start\tNope"), "ERR\t1060\tNope: the service does not exist\n");
}

// Who asked reaches the journal once the start or stop was done, not before.
TEST(SupervisorProtocol, AStartOrStopMayNameWhoAskedForTheJournal) {
    testing::TempDir dir;
    Registry registry(dir.file("HKLM.db"));
    ServiceManager services(registry);
    std::vector<std::string> journal;
    const RequestJournal write = [&](const std::string& line) { journal.push_back(line); };
    // A stop that fails writes nothing to the journal.
    EXPECT_EQ(serveRequest(services, "stop\tNope\tweb:alice", write), "ERR\t1060\tNope: the service does not exist\n");
    EXPECT_TRUE(journal.empty());
    services.create("Sleeper", {"/bin/sleep", "30"}, dir.file("sleeper.log"));
    EXPECT_EQ(serveRequest(services, "start\tSleeper\tweb:alice", write), "OK\n");
    // Who asked may hold spaces; only tabs separate fields.
    EXPECT_EQ(serveRequest(services, "stop\tSleeper\tapi:chat bot", write), "OK\n");
    EXPECT_EQ(journal, (std::vector<std::string>{"start of Sleeper asked by web:alice", "stop of Sleeper asked by api:chat bot"}));
    // The stop only asked: nothing of the test outlives it.
    for (const auto& [name, status] : services.queryAll()) {
        // Killing the negative pid reaches the whole process group, so the sleep dies with its
        // keeper.
        if (status.keeperPid > 0) ::kill(status.keeperPid, SIGKILL);
        if (status.pid > 0) ::kill(-status.pid, SIGKILL);
    }
}

TEST(SupervisorProtocol, StatusFieldsOutsideTheirRangeAreNoStatus) {
    ServiceStatus status;
    status.currentState = ServiceState::Paused;
    status.pid = 42;
    EXPECT_EQ(statusOfFields(statusFields(status), 0)->pid, 42);
    // Each bad vector breaks one rule: state 0 or 8, a negative value, 4294967296 (2^32), five
    // fields instead of six, or a number with trailing junk.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"0", "0", "0", "0", "0", "16"}, {"8", "0", "0", "0", "0", "16"}, {"4", "-1", "0", "0", "0", "16"},
             {"4", "0", "0", "4294967296", "0", "16"}, {"4", "0", "0", "0", "0"}, {"4", "0", "0", "0", "0", "1x"}}) {
        EXPECT_EQ(statusOfFields(bad, 0), std::nullopt);
    }
}

// A supervisor from before authors refuses the third field as not
// understood: the client asks it again without, and the stop is done.
TEST(SupervisorClientTest, AnOlderSupervisorIsAskedAgainWithoutWhoAsked) {
    testing::TempDir dir;
    const std::string path = dir.file("old.sock");
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The final byte stays zero from the value-initialisation, so the path is terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    std::vector<std::string> asked;
    std::thread older([&] {
        for (;;) {
            UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // accept4 fails once the listener is shut down, which ends the thread.
            if (client.get() < 0) return;
            std::string line;
            char c = 0;
            while (::read(client.get(), &c, 1) == 1 && c != '\n') line += c;
            asked.push_back(line);
            const auto fields = decodeLine(line);
            // Only a two-field request is understood; anything longer is refused as
            // InvalidParameter, as an older supervisor would.
            const std::string answer = fields && fields->size() == 2
                                           ? encodeLine({"OK"})
                                           : errorAnswer(ServiceError::InvalidParameter, "not understood");
            ::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    });
    SupervisorClient supervisor(path, std::chrono::seconds(10));
    // stopFor sends the three-field request first and, on the refusal, sends it again without who
    // asked.
    EXPECT_NO_THROW(supervisor.stopFor("TOLVARAPP0002", "web:alice"));
    ::shutdown(listener.get(), SHUT_RDWR);  // ends the accept
    older.join();
    // asked is read only after join, so the thread no longer writes it.
    EXPECT_EQ(asked, (std::vector<std::string>{"stop\tTOLVARAPP0002\tweb:alice", "stop\tTOLVARAPP0002"}));
}

}  // namespace
}  // namespace tolvar::services
