// The engine's mail over TLS with a login, against aiosmtpd with a
// certificate for "localhost" that the server made: what goes through, and
// every failure named in its answer with nothing sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "monitor/core/send_mail.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor {
namespace {

using mail::AuthMechanism;
using mail::TlsMode;

constexpr const char* kPassword = "tanstaaftanstaaf";  // the test server's

class SecureMail : public ::testing::Test {
protected:
    std::string passwordFile(const std::string& name, const std::string& content, mode_t mode) const {
        const std::string path = dir.file(name);
        tolvar::testing::writeBytes(path, content);
        ::chmod(path.c_str(), mode);
        return path;
    }
    MailServer serverAt(const tolvar::testing::SmtpTestServer& server, TlsMode tls, bool trusted = true) const {
        MailServer mailServer;
        mailServer.host = "localhost";
        mailServer.port = std::to_string(server.port());
        mailServer.sender = "admin@example.com";
        mailServer.tls = tls;
        if (trusted) mailServer.caFile = server.certificatePath();
        mailServer.user = "tim";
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
    for (const MailServer& server : {login, plain}) {
        const SendOutcome outcome = sendMail(server, "first@example.com", "Subject: x\r\n\r\nsecret\r\n", -1);
        EXPECT_TRUE(outcome.ok()) << outcome.code << " " << outcome.answer;
    }
    ASSERT_EQ(starttls.messageCount(), 2);
    EXPECT_EQ(starttls.recorded(1, "auth"), "tim");
    EXPECT_EQ(starttls.recorded(2, "auth"), "tim");

    // As the registry sets it: the mechanism the server offers.
    ServerSettings settings;
    settings.smtpHost = "localhost";
    settings.smtpPort = std::to_string(implicit.port());
    settings.sender = "admin@example.com";
    settings.smtpTls = TlsMode::Implicit;
    settings.smtpUser = "tim";
    settings.smtpCaFile = implicit.certificatePath();
    settings.smtpPasswordFile = passwordFile("pass", std::string(kPassword) + "\n", 0400);
    const SendOutcome outcome = sendMail(mailServerOf(settings), "first@example.com", "Subject: x\r\n\r\nx\r\n", -1);
    EXPECT_TRUE(outcome.ok()) << outcome.code << " " << outcome.answer;
    EXPECT_EQ(implicit.recorded(1, "auth"), "tim");
    EXPECT_TRUE(checkMailLogin(mailServerOf(settings)).ok());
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
    MailServer wrongPassword = serverAt(starttls, TlsMode::StartTls);
    wrongPassword.passwordFile = passwordFile("wrong", "guess\n", 0600);
    MailServer wrongHost = serverAt(implicit, TlsMode::Implicit);
    wrongHost.host = "127.0.0.1";
    MailServer noStartTls = serverAt(starttls, TlsMode::StartTls);
    noStartTls.host = "127.0.0.1";
    noStartTls.port = std::to_string(plain.port());
    MailServer openPasswordFile = serverAt(starttls, TlsMode::StartTls);
    openPasswordFile.passwordFile = passwordFile("open", std::string(kPassword) + "\n", 0644);
    MailServer missingPasswordFile = serverAt(starttls, TlsMode::StartTls);
    missingPasswordFile.passwordFile = dir.file("none");
    MailServer unknownMode = serverAt(starttls, TlsMode::StartTls);
    unknownMode.tls = std::nullopt;
    MailServer plainLoginElsewhere = serverAt(starttls, TlsMode::None);
    plainLoginElsewhere.host = "mail.example.jp";  // never reached: refused before any connection
    const std::vector<Case> cases = {
        {"wrong password", wrongPassword, "535"},
        {"untrusted certificate", serverAt(starttls, TlsMode::StartTls, false), "self-signed certificate"},
        {"wrong host name", wrongHost, "IP address mismatch"},
        {"no STARTTLS offered", noStartTls, "THE SERVER OFFERS NO STARTTLS"},
        {"password file others may read", openPasswordFile, "may be read by others (mode 0644)"},
        {"password file missing", missingPasswordFile, "cannot read the password file"},
        {"unknown SmtpTls", unknownMode, "SmtpTls must be none, starttls or implicit"},
        {"a login without TLS to another machine", plainLoginElsewhere, "without TLS the password would cross"},
    };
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
    EXPECT_EQ(starttls.messageCount(), 0);
    EXPECT_EQ(implicit.messageCount(), 0);
    EXPECT_EQ(plain.received().find("AUTH"), std::string::npos) << plain.received();
}

}  // namespace
}  // namespace tolvar::monitor
