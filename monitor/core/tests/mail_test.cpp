// Notification mails: who gets which, what they hold, and sending them to a
// real SMTP server, with the failures a mail server can cause.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "monitor/core/alert_mail.h"
#include "monitor/core/tests/kind_mails.h"
#include "monitor/core/mail_queue.h"
#include "monitor/core/tests/log_lines.h"
#include "tests/support/manual_queue_clock.h"
#include "tests/support/loopback.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::waitFor;

// Recipient 甲 takes only NoResponse mail, and recipient 乙 takes AfterRestart and Periodic mail.
// The tests show the three flags in that order. The notifications are indexed in the same kind
// order.
ApplicationSettings twoRecipients() {
    ApplicationSettings app;
    app.id = 7;
    app.name = "受注";
    app.notifications[0] = {"", true, "2", "[トルバー] 応答なし", "応答がありません。\n確認してください。", 1};
    app.notifications[1] = {"", false, "", "再起動しました", "再起動後の応答を確認しました。", 1};
    app.notifications[2] = {"", true, "5", "定時", "状態です。", 1};
    app.recipients = {{"甲", "first@example.com", {true, false, false}},
                      {"乙", "second@example.com", {false, true, true}}};
    return app;
}

// Three log lines are given and only the last two appear. The headers start at byte 0 in From, To,
// Subject order, with the subject made of the stored subject, ": " and the application name. The
// stored "\n" in the body is sent as CRLF.
TEST(AlertMail, OneMessagePerRecipientOfTheKindWithBodyAndTheLastLogLines) {
    const ApplicationSettings app = twoRecipients();
    const MailServer server{"127.0.0.1", "25", "admin@example.com"};
    const auto mails = testing::kindMails(app, server, NotificationKind::NoResponse, "", {"line 1", "line 2", "line\t3"});
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "first@example.com");
    const std::string& text = mails[0].message;
    EXPECT_EQ(text.rfind("From: admin@example.com\r\nTo: first@example.com\r\nSubject: [トルバー] 応答なし: 受注\r\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\r\n\r\n応答がありません。\r\n確認してください。\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("line 2\r\nline\t3\r\n"), std::string::npos);
    EXPECT_EQ(text.find("line 1"), std::string::npos) << "only the last MaxLine lines";
    // The first LF in the message is the one closing the first CRLF, so no bare LF comes before
    // it.
    EXPECT_EQ(text.find('\n', 0), text.find("\r\n") + 1);

    // The report text goes into the Periodic mail, which only the second recipient takes.
    const auto periodic = testing::kindMails(app, server, NotificationKind::Periodic, "状態: 監視中\r\n", {"x"});
    ASSERT_EQ(periodic.size(), 1u);
    EXPECT_EQ(periodic[0].to, "second@example.com");
    EXPECT_NE(periodic[0].message.find("状態: 監視中\r\n"), std::string::npos);
    const auto afterRestart = testing::kindMails(app, server, NotificationKind::AfterRestart, "", {"x"});
    ASSERT_EQ(afterRestart.size(), 1u);
    // The mail has no log section for this kind.
    EXPECT_EQ(afterRestart[0].message.find("--- ログ"), std::string::npos) << "log lines off for this kind";
}

// For every kind, the subject gains " (machine)" after the application name. The body lists the
// monitoring id, with the id 7 padded to four digits as TOLVARAPP0007, followed by the application
// and machine lines.
TEST(AlertMail, EveryMailNamesTheMachineBesideTheApplicationAndKeepsTheStoredTexts) {
    const ApplicationSettings app = twoRecipients();
    const MailServer server{"127.0.0.1", "25", "admin@example.com"};
    for (const NotificationKind kind : {NotificationKind::NoResponse, NotificationKind::AfterRestart, NotificationKind::Periodic}) {
        const auto mails = testing::kindMails(app, server, kind, "", {"x"}, "alpha");
        ASSERT_EQ(mails.size(), 1u);
        const std::string& text = mails[0].message;
        EXPECT_NE(text.find("Subject: " + app.notification(kind).subject + ": 受注 (alpha)\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\r\n監視ID: TOLVARAPP0007\r\nｱﾌﾟﾘｹｰｼｮﾝ: 受注\r\nﾏｼﾝ: alpha\r\n"), std::string::npos) << text;
    }
    // A name is one line, whatever the registry holds.
    const auto odd = testing::kindMails(app, server, NotificationKind::NoResponse, "", {}, "alpha\r\nBcc: x@example.com");
    EXPECT_NE(odd[0].message.find("ﾏｼﾝ: alpha  Bcc: x@example.com\r\n"), std::string::npos) << odd[0].message;
}

TEST(AlertMail, EachMessageHasAMessageIdOfItsOwnInTheSendersDomain) {
    ApplicationSettings app = twoRecipients();
    // Both recipients now take NoResponse mail, giving two messages to compare.
    app.recipients[1].sendMail = {true, false, false};
    const auto mails = testing::kindMails(app, {"h", "25", "admin@mail.example.com"}, NotificationKind::NoResponse, "", {});
    ASSERT_EQ(mails.size(), 2u);
    std::vector<std::string> ids;
    for (const OutgoingMail& mail : mails) {
        const auto at = mail.message.find("\r\nMessage-ID: <");
        // The Message-ID must come before the blank line that ends the headers.
        ASSERT_LT(at, mail.message.find("\r\n\r\n")) << mail.message;
        const auto end = mail.message.find("\r\n", at + 2);
        // at + 14 skips "\r\nMessage-ID: " (2 + 12 characters), so the id is kept from "<" through
        // ">".
        ids.push_back(mail.message.substr(at + 14, end - at - 14));
        EXPECT_TRUE(ids.back().ends_with("@mail.example.com>")) << ids.back();
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST(AlertMail, ASubjectCannotAddHeaderLines) {
    ApplicationSettings app = twoRecipients();
    app.notifications[0].subject = "a\r\nBcc: evil@example.com";
    const auto mails = testing::kindMails(app, {"h", "25", "admin@example.com"}, NotificationKind::NoResponse, "", {});
    ASSERT_EQ(mails.size(), 1u);
    // The CRLF in the subject must not leave "Bcc:" at the start of a line.
    EXPECT_EQ(mails[0].message.find("\r\nBcc:"), std::string::npos);
}

class SmtpSending : public ::testing::Test {
protected:
    // The test SMTP server is started from the scripts folder for each test, and mailServer()
    // points at its port on loopback.
    tolvar::testing::SmtpTestServer server{MAIL_TEST_SCRIPTS};
    MailServer mailServer() const { return {"127.0.0.1", std::to_string(server.port()), "admin@example.com"}; }
};

TEST_F(SmtpSending, TheServerReceivesTheMessageInIso2022Jp) {
    // Composed with an empty host and port, since composition uses only the sender. The message is
    // sent below to the test server.
    const auto mails = testing::kindMails(twoRecipients(), {"", "", "admin@example.com"}, NotificationKind::NoResponse, "",
                                    {"2026/12/12 10:00:00\tTOLVARAPP0007\t1\t1\tﾄﾙﾊﾞｰを検出しました。"});
    ASSERT_EQ(mails.size(), 1u);
    // -1 as the cancel descriptor: nothing can cancel this transfer.
    const SendOutcome outcome = sendMail(mailServer(), mails[0].to, mails[0].message, -1);
    ASSERT_TRUE(outcome.ok()) << outcome.code << " " << outcome.answer;
    ASSERT_EQ(server.messageCount(), 1);
    EXPECT_EQ(server.recorded(1, "rcpt"), "first@example.com");
    EXPECT_EQ(server.recorded(1, "from"), "admin@example.com");
    const std::string eml = server.recorded(1, "eml");
    // The body's Japanese must not appear as raw UTF-8 bytes in the stored message.
    EXPECT_EQ(eml.find("応答"), std::string::npos) << "no raw UTF-8 on the wire";
    // The stored message is decoded by a helper script, and the checks below read that decoded
    // text.
    const std::string seen = tolvar::testing::inspectMessage(MAIL_TEST_SCRIPTS, server.emlPath(1));
    EXPECT_NE(seen.find("Subject: [トルバー] 応答なし"), std::string::npos) << seen;
    EXPECT_NE(seen.find("charset=iso-2022-jp"), std::string::npos) << seen;
    EXPECT_NE(seen.find("応答がありません。|確認してください。|"), std::string::npos) << seen;
    EXPECT_NE(seen.find("TOLVARAPP0007\t1\t1\tトルバーを検出しました。|"), std::string::npos)
        << "the log line, half-width katakana made full-width as ISO-2022-JP needs: " << seen;
}

// The test server answers 550 for this recipient. The outcome must carry that answer, and nothing
// may be stored.
TEST_F(SmtpSending, ARefusedRecipientFailsWithTheServersAnswer) {
    const SendOutcome outcome = sendMail(mailServer(), "nobody@example.com", "Subject: x\r\n\r\nx\r\n", -1);
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.answer.find("550"), std::string::npos) << outcome.answer;
    EXPECT_EQ(server.messageCount(), 0);
}

// Three failure cases: a port that refuses connections, a name that cannot resolve, and a server
// that accepts the connection but never greets. Each ends with its own code. The silent server,
// with the limits given, must end in under 2 s.
TEST(SmtpFailures, DownSilentAndCancelledServersEndTheTransferInTime) {
    const tolvar::testing::RefusingPort unused;
    const MailServer down{"127.0.0.1", std::to_string(unused.port()), "a@example.com"};
    SendOutcome refused = sendMail(down, "b@example.com", "Subject: x\r\n\r\nx\r\n", -1);
    EXPECT_EQ(refused.code, 10061) << refused.answer;

    // Names under .invalid never resolve, so this always fails at the lookup.
    EXPECT_EQ(sendMail({"no.such.host.invalid", "25", "a@example.com"}, "b@example.com", "x", -1).code, 11001);

    tolvar::testing::SmtpTestServer silent(MAIL_TEST_SCRIPTS, "silent");
    const MailServer quiet{"127.0.0.1", std::to_string(silent.port()), "a@example.com"};
    auto started = std::chrono::steady_clock::now();
    // With these two limits, the silent server must fail with its code in under 2 s.
    SendOutcome timedOut = sendMail(quiet, "b@example.com", "Subject: x\r\n\r\nx\r\n", -1, {1000ms, 300ms});
    EXPECT_EQ(timedOut.code, 10060);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

    // Cancelled while it waits for the greeting of a server that took it.
    const tolvar::testing::OneShotServer taking("", "");
    // An eventfd serves as the cancel signal. Writing 1 to it makes it readable, which sendMail
    // must notice while it waits for the greeting.
    const int cancel = ::eventfd(0, EFD_CLOEXEC);
    std::thread canceller([cancel, &taking] {
        // Cancels only once the server has accepted the client, so the transfer is cut off
        // mid-exchange, not before it connects.
        if (!waitFor([&] { return taking.tookClient(); }, 10s)) ADD_FAILURE() << "the transfer did not begin";
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(cancel, &one, sizeof one);
    });
    started = std::chrono::steady_clock::now();
    SendOutcome cancelled =
        sendMail({"127.0.0.1", std::to_string(taking.port()), "a@example.com"}, "b@example.com", "Subject: x\r\n\r\nx\r\n", cancel);
    // Joined before the checks, so the thread has finished with the descriptor before it is
    // closed.
    canceller.join();
    EXPECT_FALSE(cancelled.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ::close(cancel);
}

// Every send fails. Retries wait on the manual clock: 100 ms after the first failure, then 200 ms.
// The third failure is logged as final, yet the mail stays queued and is tried a fourth time. It
// counts as one failure.
TEST(MailQueue, RetriesOnItsClockAndSaysTheFinalFailureWithTheAnswerThenKeepsTrying) {
    testing::LogLines log;
    testing::ManualQueueClock clock;
    std::atomic<int> tries = 0;
    const tolvar::testing::TempDir outbox;
    MailQueue queue(
        outbox.path(), [] { return MailServer{}; },
        [&](const MailServer&, const std::string&, const std::string&, int) {
            ++tries;
            return SendOutcome{-1, "554 5.7.1 no thanks"};
        },
        [&](const std::string& text, bool error) { log.add(text, error); }, RetryPolicy{3, 100ms},
        &std::chrono::system_clock::now, clock);
    queue.post("never@example.com", "m", "無応答 → never@example.com");
    for (int tried = 1; tried <= 3; ++tried) {
        // Waits for each try and the retry it schedules, then sets the clock to that retry's
        // deadline so it fires without real waiting.
        ASSERT_TRUE(waitFor([&] { return tries == tried && clock.nextDeadline(); }));
        clock.set(*clock.nextDeadline());
    }
    ASSERT_TRUE(waitFor([&] { return tries == 4; })) << "tried again for the day";
    const std::string why = ": 無応答 → never@example.com (-1 554 5.7.1 no thanks)";
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.lines, (std::vector<std::pair<std::string, bool>>{
                             {"ﾒｰﾙの送信に失敗しました。100 ms 後に再送します" + why, true},
                             {"ﾒｰﾙの送信に失敗しました。200 ms 後に再送します" + why, true},
                             {"ﾒｰﾙを送信できませんでした" + why + "。送信待ちに残し、1 日の間再送します", true}}));
    EXPECT_EQ(queue.failures(), 1u) << "a mail counts once, however often it is tried";
}

// Every address is refused when posted, logged at once as an error, and never handed to the send
// function. A good address posted afterwards is then the first and only one tried, which shows no
// refused mail was kept ahead of it.
TEST(MailQueue, AnAddressNoServerTakesIsRefusedAtOnceAndNeverTried) {
    testing::LogLines log;
    std::mutex triedMutex;
    std::vector<std::string> tried;
    const tolvar::testing::TempDir outbox;
    MailQueue queue(
        outbox.path(), [] { return MailServer{}; },
        [&](const MailServer&, const std::string& to, const std::string&, int) {
            std::lock_guard lock(triedMutex);
            tried.push_back(to);
            return SendOutcome{0, "250 ok"};
        },
        [&](const std::string& text, bool error) { log.add(text, error); }, RetryPolicy{4, 10ms});
    const std::string hostile[] = {"a@example.com\r\nRCPT TO:<b@example.com>", "a@example.com\n", "\ra@example.com",
                                   "a@example.com NOTIFY=NEVER", "a@example.com> ORCPT=x", "<a@example.com",
                                   std::string("a@example.com\0x", 15)};
    for (const std::string& to : hostile) queue.post(to, "m", "無応答");
    ASSERT_EQ(log.size(), std::size(hostile)) << "said when posted";
    for (const auto& [text, error] : log.lines) {
        EXPECT_TRUE(error);
        EXPECT_EQ(text.rfind("ﾒｰﾙを送信できません (宛先に改行、空白、<、> または制御文字があります): 無応答", 0), 0u) << text;
    }
    // Mails go the oldest first: a refused one kept would be tried before this.
    queue.post("ok@example.com", "m", "無応答");
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(triedMutex);
        return !tried.empty();
    }));
    std::lock_guard lock(triedMutex);
    EXPECT_EQ(tried, std::vector<std::string>{"ok@example.com"});
    // Each refused address counts as one failure.
    EXPECT_EQ(queue.failures(), std::size(hostile));
}

// The stub send blocks until the cancel descriptor becomes readable, for at most 10 s. stop() must
// signal it well within 5 s and log both mails as unsent: the one in transfer and the one still
// waiting.
TEST(MailQueue, StoppingCancelsTheTransferAndLogsWhatWasNotSent) {
    testing::LogLines log;
    std::atomic<bool> transferring = false;
    const tolvar::testing::TempDir outbox;
    MailQueue queue(
        outbox.path(), [] { return MailServer{}; },
        [&](const MailServer&, const std::string&, const std::string&, int cancelFd) {
            transferring = true;
            pollfd wait{cancelFd, POLLIN, 0};
            ::poll(&wait, 1, 10000);
            return SendOutcome{10004, "cancelled"};
        },
        [&](const std::string& text, bool error) { log.add(text, error); });
    queue.post("a@example.com", "m", "one");
    queue.post("b@example.com", "m", "two");
    ASSERT_TRUE(waitFor([&] { return transferring.load(); }));
    const auto started = std::chrono::steady_clock::now();
    queue.stop();
    // Returning within 5 s shows that the transfer was cancelled rather than left to time out at
    // 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "cancelled, not waited for (10 s)";
    EXPECT_EQ(log.size(), 2u) << "both mails are said to be unsent";
}

}  // namespace
}  // namespace tolvar::monitor
