// The give-up mail: one Message-ID of its own, kept in the outbox while the
// mail server is down and sent, as it was written, by the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "monitor/supervisor/give_up_mail.h"
#include "tests/support/temp_dir.h"

namespace tolvar::supervisor {
namespace {

using namespace std::chrono_literals;

// The third field is the address named in the result lines, and its domain is the one the
// Message-ID must end with.
const monitor::MailServer kServer{"127.0.0.1", "25", "admin@mail.example.com"};

std::string messageIdOf(const std::string& message) {
    // A match past the first blank line is in the body, so it returns "". 14 is the length of
    // "\r\nMessage-ID: ".
    const auto at = message.find("\r\nMessage-ID: ");
    if (at == std::string::npos || at > message.find("\r\n\r\n")) return "";
    // The LF search starts at at+2 to skip the match's own CRLF. For example, with at 100 the
    // value starts at 114; a CRLF at 140 gives a length of 26.
    return message.substr(at + 14, message.find("\r\n", at + 2) - at - 14);
}

TEST(GiveUpMailTest, TheMessageHasAMessageIdOfItsOwnInTheSendersDomain) {
    const std::string first = giveUpMessage(kServer, "TOLVARAPP0001", {"a"});
    const std::string second = giveUpMessage(kServer, "TOLVARAPP0001", {"a"});
    EXPECT_TRUE(messageIdOf(first).ends_with("@mail.example.com>")) << first;
    // Identical arguments must still give distinct IDs.
    EXPECT_NE(messageIdOf(first), messageIdOf(second));
}

class GiveUpOutboxTest : public ::testing::Test {
protected:
    // A run whose mail server answers with code (0: taken).
    std::string run(const std::string& service, std::int32_t code) {
        // The sender records a message only when code is 0. Otherwise it returns code with "421
        // try later", which the result line quotes.
        GiveUpMailing mailing{outbox, {2, 10ms}, {}, [this, code](const monitor::MailServer&, const std::string&,
                                                                  const std::string& message, int) {
                                  std::lock_guard lock(mutex);
                                  if (code == 0) sent.push_back(message);
                                  return monitor::SendOutcome{code, code == 0 ? "" : "421 try later"};
                              }};
        return mailGiveUp(kServer, service, {"last line"}, {}, mailing);
    }
    std::vector<std::filesystem::path> waiting() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(outbox)) files.push_back(entry.path());
        return files;
    }

    tolvar::testing::TempDir dir;
    const std::filesystem::path outbox = dir.path() / "outbox" / "tolvar-supervisor";
    std::mutex mutex;
    std::vector<std::string> sent;
};

TEST_F(GiveUpOutboxTest, AMailTheServerDidNotTakeWaitsAndTheNextRunSendsItAsWritten) {
    EXPECT_EQ(run("TOLVARAPP0001", 10061),
              "could not mail admin@mail.example.com that monitoring of TOLVARAPP0001 has stopped: 421 try later; "
              "it waits in " + outbox.string());
    const auto files = waiting();
    ASSERT_EQ(files.size(), 1u);
    const std::string kept = tolvar::testing::readBytes(files[0].string());
    // The kept file has a head before its first blank line; the message after it must already
    // carry its Message-ID.
    ASSERT_NE(messageIdOf(kept.substr(kept.find("\n\n") + 2)), "") << kept;

    EXPECT_EQ(run("TOLVARAPP0002", 0), "mailed admin@mail.example.com that monitoring of TOLVARAPP0002 has stopped");
    ASSERT_EQ(sent.size(), 2u);
    // The waiting mail goes out first, byte for byte as kept, so it keeps its first Message-ID
    // rather than getting a new one.
    EXPECT_EQ(sent[0], kept.substr(kept.find("\n\n") + 2)) << "the earlier mail first, its Message-ID kept";
    EXPECT_NE(sent[1].find("monitoring of TOLVARAPP0002"), std::string::npos);
    // Once sent, the waiting file is removed from the outbox.
    EXPECT_TRUE(waiting().empty());
}

}  // namespace
}  // namespace tolvar::supervisor
