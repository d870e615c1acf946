// The engine's mail over TLS with a login, against aiosmtpd with a
// certificate for "localhost" that the server made: what goes through, and
// every failure named in its answer with nothing sent; and what a hostile
// recipient or server answer could do to the conversation and the journal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "monitor/core/send_mail.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor {
namespace {

using mail::AuthMechanism;
using mail::TlsMode;

// Each password file gets this followed by a newline, and every failing case also checks that this
// string never appears in the answer.
constexpr const char* kPassword = "tanstaaftanstaaf";  // the test server's

// Each test gets its own temporary folder and two fresh TLS test servers, one speaking STARTTLS
// and one implicit TLS, both started from the scripts folder that MAIL_TEST_SCRIPTS names.
class SecureMail : public ::testing::Test {
protected:
    // Writes the content first and sets the mode afterwards, so the file's mode is the one asked
    // for whatever the umask is; the same name always gives the same path, so a second call
    // overwrites the file.
    std::string passwordFile(const std::string& name, const std::string& content, mode_t mode) const {
        const std::string path = dir.file(name);
        tolvar::testing::writeBytes(path, content);
        ::chmod(path.c_str(), mode);
        return path;
    }
    // The host is "localhost" so that it matches the name in the server's certificate; with
    // trusted false no CA file is set, which the untrusted-certificate case relies on.
    MailServer serverAt(const tolvar::testing::SmtpTestServer& server, TlsMode tls, bool trusted = true) const {
        MailServer mailServer;
        mailServer.host = "localhost";
        mailServer.port = std::to_string(server.port());
        mailServer.sender = "admin@example.com";
        mailServer.tls = tls;
        if (trusted) mailServer.caFile = server.certificatePath();
        mailServer.user = "tim";
        // Every call rewrites the shared "pass" file with mode 0600, which undoes any mode an
        // earlier call gave it.
        mailServer.passwordFile = passwordFile("pass", std::string(kPassword) + "\n", 0600);
        return mailServer;
    }

    tolvar::testing::TempDir dir;
    tolvar::testing::SmtpTestServer starttls{MAIL_TEST_SCRIPTS, "smtp", {"--tls", "starttls"}};
    tolvar::testing::SmtpTestServer implicit{MAIL_TEST_SCRIPTS, "smtp", {"--tls", "implicit"}};
};

TEST_F(SecureMail, SendsOverStartTlsAndImplicitTlsWithALogin) {
    MailServer login = serverAt(starttls, TlsMode::StartTls);
    login.auth = AuthMechanism::Login;
    MailServer plain = serverAt(starttls, TlsMode::StartTls);
    plain.auth = AuthMechanism::Plain;
    // The same STARTTLS server is used for both mechanisms, so it should hold exactly two messages
    // afterwards, numbered 1 and 2 in sending order.
    for (const MailServer& server : {login, plain}) {
        const SendOutcome outcome = sendMail(server, "first@example.com", "Subject: x\r\n\r\nsecret\r\n", -1);
        EXPECT_TRUE(outcome.ok()) << outcome.code << " " << outcome.answer;
    }
    // ASSERT rather than EXPECT, so recorded() is never read for a message that is not there.
    ASSERT_EQ(starttls.messageCount(), 2);
    EXPECT_EQ(starttls.recorded(1, "auth"), "tim");
    EXPECT_EQ(starttls.recorded(2, "auth"), "tim");

    // As the registry sets it: the mechanism the server offers.
    MailServer settings;
    settings.host = "localhost";
    settings.port = std::to_string(implicit.port());
    settings.sender = "admin@example.com";
    settings.tls = TlsMode::Implicit;
    settings.user = "tim";
    settings.caFile = implicit.certificatePath();
    // Owner read-only (0400) is accepted as well as 0600; no auth mechanism is set here, unlike
    // the two sends above.
    settings.passwordFile = passwordFile("pass", std::string(kPassword) + "\n", 0400);
    const SendOutcome outcome = sendMail(settings, "first@example.com", "Subject: x\r\n\r\nx\r\n", -1);
    EXPECT_TRUE(outcome.ok()) << outcome.code << " " << outcome.answer;
    EXPECT_EQ(implicit.recorded(1, "auth"), "tim");
    // The login check must succeed and still leave the message count at one.
    EXPECT_TRUE(checkMailLogin(settings).ok());
    EXPECT_EQ(implicit.messageCount(), 1) << "the login check sends nothing";
}

TEST_F(SecureMail, EveryFailureNamesItsCauseAndSendsNothing) {
    // A plain server that offers no STARTTLS, and records all it is told.
    tolvar::testing::SmtpTestServer plain(MAIL_TEST_SCRIPTS, "script", {"--script", R"(["220 x", "250 hi", "250 ok"])"});
    struct Case {
        const char* name;
        MailServer server;
        std::string cause;  // in the answer
    };
    // Only the password is wrong (the file is still 0600), so the refusal has to come from the
    // server as a 535 reply.
    MailServer wrongPassword = serverAt(starttls, TlsMode::StartTls);
    wrongPassword.passwordFile = passwordFile("wrong", "guess\n", 0600);
    // Connecting by IP to a certificate made for "localhost" must fail the certificate's name
    // check.
    MailServer wrongHost = serverAt(implicit, TlsMode::Implicit);
    wrongHost.host = "127.0.0.1";
    // STARTTLS is required but is pointed at the plain scripted server, whose EHLO reply offers no
    // STARTTLS.
    MailServer noStartTls = serverAt(starttls, TlsMode::StartTls);
    noStartTls.host = "127.0.0.1";
    noStartTls.port = std::to_string(plain.port());
    MailServer openPasswordFile = serverAt(starttls, TlsMode::StartTls);
    // 0644 lets group and others read the file, and the expected answer quotes that mode back.
    openPasswordFile.passwordFile = passwordFile("open", std::string(kPassword) + "\n", 0644);
    MailServer missingPasswordFile = serverAt(starttls, TlsMode::StartTls);
    missingPasswordFile.passwordFile = dir.file("none");
    MailServer fifoPasswordFile = serverAt(starttls, TlsMode::StartTls);
    fifoPasswordFile.passwordFile = dir.file("fifo");
    // No process ever opens the FIFO for writing, so a blocking read of it would hang; the case
    // expects a refusal that names the file type instead.
    ASSERT_EQ(::mkfifo(fifoPasswordFile.passwordFile.c_str(), 0600), 0);
    MailServer unknownMode = serverAt(starttls, TlsMode::StartTls);
    // With no parsed mode, the stored text "ssl" is what the answer must quote, followed by the
    // three accepted words.
    unknownMode.tls = std::nullopt;
    unknownMode.storedTls = "ssl";
    // A user and password file are still set by serverAt, but with no TLS and a host other than
    // this machine.
    MailServer plainLoginElsewhere = serverAt(starttls, TlsMode::None);
    plainLoginElsewhere.host = "mail.example.jp";  // never reached: refused before any connection
    const std::vector<Case> cases = {
        {"wrong password", wrongPassword, "535"},
        {"untrusted certificate", serverAt(starttls, TlsMode::StartTls, false), "self-signed certificate"},
        {"wrong host name", wrongHost, "IP address mismatch"},
        {"no STARTTLS offered", noStartTls, "THE SERVER OFFERS NO STARTTLS"},
        {"password file others may read", openPasswordFile, "may be read by others (mode 0644)"},
        {"password file missing", missingPasswordFile, "cannot read the password file"},
        {"password file a FIFO nobody writes to", fifoPasswordFile, "is a FIFO; it must be a regular file"},
        {"unknown SmtpTls", unknownMode, "SmtpTls \"ssl\" names no protection: none, starttls or implicit"},
        {"a login without TLS to another machine", plainLoginElsewhere, "without TLS the password would cross"},
    };
    // Each case goes through both entry points, sendMail and checkMailLogin, and both must fail
    // with the same cause; the trace names the case in any failure message.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const SendOutcome outcome = sendMail(test.server, "first@example.com", "Subject: x\r\n\r\nx\r\n", -1);
        EXPECT_FALSE(outcome.ok());
        EXPECT_NE(outcome.answer.find(test.cause), std::string::npos) << outcome.answer;
        EXPECT_EQ(outcome.answer.find(kPassword), std::string::npos);
        const SendOutcome login = checkMailLogin(test.server);
        EXPECT_FALSE(login.ok());
        EXPECT_NE(login.answer.find(test.cause), std::string::npos) << login.answer;
    }
    // No case may get a message accepted, and the plain server must never have seen AUTH, so the
    // missing STARTTLS stops the conversation before any credentials are sent.
    EXPECT_EQ(starttls.messageCount(), 0);
    EXPECT_EQ(implicit.messageCount(), 0);
    EXPECT_EQ(plain.received().find("AUTH"), std::string::npos) << plain.received();
}

// What could drive a terminal that shows the journal; a TAB is kept, as tolvar-notify listen keeps it.
bool holdsControls(const std::string& text) {
    // The cast to unsigned char keeps UTF-8 bytes of 0x80 and above from counting as negative
    // values below 0x20.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F; });
}

// A plain send with no TLS or login set, so these servers only test what the recipient and the
// server's replies can do.
MailServer plainServerAt(const tolvar::testing::SmtpTestServer& server) {
    MailServer mailServer;
    mailServer.host = "127.0.0.1";
    mailServer.port = std::to_string(server.port());
    mailServer.sender = "admin@example.com";
    return mailServer;
}

TEST(HostileMail, ARecipientThatWouldAddParametersOrCommandsIsRefusedBeforeAnyConnection) {
    // Six replies cover a whole message, up to the 354 and the final 250, so any refusal must come
    // from the client and not from the script running out.
    tolvar::testing::SmtpTestServer plain(MAIL_TEST_SCRIPTS, "script",
                                          {"--script", R"(["220 x", "250 hi", "250 ok", "250 ok", "354 go", "250 ok"])"});
    const std::string refused[] = {
        "a@example.com NOTIFY=NEVER ORCPT=rfc822;b@example.com",
        "a@example.com>",
        "<a@example.com",
        std::string("a@example.com\0b@example.com", 27),
        "a@example.com\tx",
        "a@example.com\r\nRSET",
        "a@example.com\x1b",
        "",
    };
    // Every refused address must be named in the answer without raw control characters, and
    // isSendableAddress must reject it as well.
    for (const std::string& to : refused) {
        SCOPED_TRACE(to);
        const SendOutcome outcome = sendMail(plainServerAt(plain), to, "Subject: x\r\n\r\nx\r\n", -1);
        EXPECT_FALSE(outcome.ok());
        EXPECT_NE(outcome.answer.find("the recipient address holds"), std::string::npos) << outcome.answer;
        EXPECT_FALSE(holdsControls(outcome.answer)) << outcome.answer;
        EXPECT_FALSE(isSendableAddress(to));
    }
    // An empty record shows that no connection was made for any of the addresses.
    EXPECT_EQ(plain.received(), "") << "never connected";
    // A plus tag, an address-literal domain and a non-ASCII local part must all stay sendable.
    for (const char* to : {"a@example.com", "a+tag@[127.0.0.1]", "宛先@example.jp"}) EXPECT_TRUE(isSendableAddress(to)) << to;
}

TEST(HostileMail, TheServersAnswerReachesTheJournalWithItsControlCharactersEscaped) {
    // The script's JSON escapes send ESC, BEL and NUL bytes inside the 550 reply to RCPT.
    tolvar::testing::SmtpTestServer plain(
        MAIL_TEST_SCRIPTS, "script",
        {"--script", R"(["220 x", "250 hi", "250 ok", "550 \u001b[2J\u001b]0;owned\u0007 no\u0000 such user"])"});
    const SendOutcome outcome = sendMail(plainServerAt(plain), "first@example.com", "Subject: x\r\n\r\nx\r\n", -1);
    EXPECT_FALSE(outcome.ok());
    // Each control byte should appear as \x and two lowercase hex digits, with the printable text
    // around it unchanged.
    EXPECT_NE(outcome.answer.find("550 \\x1b[2J\\x1b]0;owned\\x07 no\\x00 such user"), std::string::npos) << outcome.answer;
    EXPECT_FALSE(holdsControls(outcome.answer)) << outcome.answer;
}

}  // namespace
}  // namespace tolvar::monitor
