// The mailsend tool as a user runs it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "mail/tests/memory_cap.h"
#include "mail/tests/test_server.h"

namespace tolvar::mail {
namespace {

// A password file for the test user of the test server.
QString passFile() {
    // The static folder lasts until the process ends. Every call returns the same path, and the
    // file is written only when it does not exist yet.
    static QTemporaryDir folder;
    const QString path = folder.filePath("pass");
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) file.write("tanstaaftanstaaf\n");
    return path;
}

struct ToolRun {
    int exitCode;
    QString errors;
};

// Runs the built tool with memory capped by testing::capMemory, feeding it the given standard
// input. It returns the exit code and standard error, or -1 with a short reason on a time-out or
// crash.
ToolRun mailsend(const QStringList& arguments, const QByteArray& input) {
    QProcess tool;
    testing::capMemory(tool);
    tool.start(MAILSEND_PROGRAM, arguments);
    tool.write(input);
    // Closing the write channel gives the tool end of file. Without it, a tool that reads its
    // message from standard input would wait until the time-out.
    tool.closeWriteChannel();
    // a loaded machine under the sanitizers is slow
    if (!tool.waitForFinished(90000)) return {-1, "did not end"};
    if (tool.exitStatus() != QProcess::NormalExit) return {-1, "crashed"};
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardError())};
}

TEST(Mailsend, SendsStandardInputWithTrace) {
    testing::TestServer server;
    QTemporaryDir folder;
    QFile pass(folder.filePath("pass"));
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
    pass.write("tanstaaftanstaaf\n");
    pass.close();
    QByteArray big;  // more than one piece, with a character across the cut
    while (big.size() < 200000) big += QString("行頭.ドット\n.dot\n").toUtf8();
    const ToolRun run = mailsend({"--server", "127.0.0.1", "--port", server.port(), "--auth", "2", "--user", "tim", "--pass-file",
                              pass.fileName(), "--from", "s@example.com", "--to", "a@example.com", "--to", "b@example.com",
                              "--trace"},
                             "Subject: 件名\n\n" + big);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The trace shows the password step masked, and the password itself appears nowhere in
    // standard error.
    EXPECT_TRUE(run.errors.contains(">>Send AuthData Pass=***"));
    EXPECT_TRUE(run.errors.contains(">>Sending More Data ..."));
    EXPECT_FALSE(run.errors.contains("tanstaaf"));
    // recorded(1, "rcpt") lists the first message's envelope recipients one per line, in --to
    // order.
    EXPECT_EQ(server.recorded(1, "rcpt"), "a@example.com\nb@example.com");
    const QByteArray eml = server.recorded(1, "eml");
    // The body starts after the first CR LF CR LF; the + 4 skips that blank line.
    const QByteArray body = eml.mid(eml.indexOf("\r\n\r\n") + 4);
    QByteArray expected = big;
    expected.replace("\n", "\r\n");
    // The system iconv decodes the body on its own. The result must equal the input with each LF
    // turned into CR LF.
    QProcess iconv;  // the peer's idea of ISO-2022-JP
    iconv.start("iconv", {"-f", "ISO-2022-JP", "-t", "UTF-8"});
    iconv.write(body);
    iconv.closeWriteChannel();
    iconv.waitForFinished(20000);
    EXPECT_EQ(iconv.readAllStandardOutput(), expected);
}

TEST(Mailsend, ReportsARefusalAndFailsWithoutServer) {
    testing::TestServer server;
    const ToolRun refused = mailsend({"--server", "127.0.0.1", "--port", server.port(), "--from", "s@example.com", "--to",
                                  "nobody@example.com"},
                                 "Subject: x\n\nx\n");
    EXPECT_EQ(refused.exitCode, 1);
    // The server's refusal line is passed through after "not sent:".
    EXPECT_EQ(refused.errors.trimmed(), "mailsend: not sent: 550 5.1.1 <nobody@example.com>: Recipient address rejected");
    // With no --to, recipients come from the header. A From line alone gives none, so nothing is
    // sent.
    const ToolRun noRecipient = mailsend({"--server", "127.0.0.1", "--port", server.port()}, "From: s@example.com\n\nx\n");
    EXPECT_EQ(noRecipient.exitCode, 1);
    EXPECT_EQ(noRecipient.errors.trimmed(), "mailsend: not sent: NO RECIPIENT ADDRESS");
}

// A server that misbehaves at one step: every case must fail with the
// server's line, and the password must never go out unasked.
TEST(Mailsend, FailsOnEveryReplyItsStepDoesNotAllow) {
    struct Case {
        QString script;  // the server's replies in turn
        QStringList options;
        QString error;
    };
    const QStringList login = {"--auth", "2", "--user", "tim"};
    // The replies answer the greeting, HELO, MAIL, RCPT and DATA in that order. A reply that is
    // not a greeting, junk or an out-of-range code to HELO, 250 where DATA wants 354, and a second
    // 354 after the data are all refused. So is 250 to AUTH after a multi-line reply offering
    // LOGIN. A 550 to RCPT is reported as sent by the server, and a server that stops answering
    // after HELO reads as closed at MAIL.
    const std::vector<Case> cases = {
        {R"(["hello"])", {}, "UNEXPECTED REPLY TO INIT: hello"},
        {R"(["220 x", "junk"])", {}, "UNEXPECTED REPLY TO HELO: junk"},
        {R"(["220 x", "999 x"])", {}, "UNEXPECTED REPLY TO HELO: 999 x"},
        {R"(["220 x", "250 hi", "250 ok", "250 ok", "250 ok"])", {}, "UNEXPECTED REPLY TO DATA: 250 ok"},
        {R"(["220 x", "250 hi", "250 ok", "250 ok", "354 go", "354 again"])", {}, "UNEXPECTED REPLY TO TRANSDATA: 354 again"},
        {R"(["220 x", "250-hi\r\n250 AUTH LOGIN", "250 ok"])", login, "UNEXPECTED REPLY TO AUTH: 250 ok"},
        {R"(["220 x", "250 hi", "250 ok", "550 no such user", "250 reset", "221 bye"])", {}, "550 no such user"},
        {R"(["220 x", "250 hi"])", {}, "CONNECTION CLOSED BY SERVER (MAIL)"},
    };
    QTemporaryDir folder;
    QFile pass(folder.filePath("pass"));
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
    pass.write("tanstaaftanstaaf\n");
    pass.close();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.script.toStdString());
        testing::TestServer server("script", {"--script", test.script});
        QStringList arguments = {"--server", "127.0.0.1", "--port", server.port(), "--from", "s@example.com", "--to", "a@example.com"};
        arguments += test.options;
        // The password file is passed only for cases that log in, since --auth without --pass-file
        // is refused before any connection.
        if (!test.options.isEmpty()) arguments += {"--pass-file", pass.fileName()};
        const ToolRun run = mailsend(arguments, "Subject: x\n\nbody\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors.trimmed(), "mailsend: not sent: " + test.error);
        // The password is looked for in base64, the form a login step would send it in.
        EXPECT_FALSE(server.received().contains(QByteArray("tanstaaftanstaaf").toBase64()));
    }
}

TEST(Mailsend, RefusesBadUsageAndBadAddressesBeforeConnecting) {
    // The scripted server would accept a whole message, so an empty received() below shows that
    // each refusal came before any command.
    testing::TestServer server("script", {"--script", R"(["220 x", "250 hi", "250 ok", "250 ok", "354 go", "250 queued", "221 bye"])"});
    struct Case {
        QStringList arguments;
        int exitCode;
        QString error;  // the first line of standard error
    };
    const std::vector<Case> cases = {
        {{"--port", server.port(), "--to", "a@x"}, 2, "mailsend: --server is required"},
        {{"--server", "127.0.0.1", "--port", "0"}, 2, "mailsend: --port must be a number from 1 to 65535"},
        {{"--server", "127.0.0.1", "--port", "x25"}, 2, "mailsend: --port must be a number from 1 to 65535"},
        {{"--server", "127.0.0.1", "--auth", "7"}, 2, "mailsend: --auth must be 0, 1, 2 or 3"},
        {{"--server", "127.0.0.1", "--tls", "ssl"}, 2, "mailsend: --tls must be starttls, implicit or none"},
        {{"--server", "127.0.0.1", "--auth", "2"}, 2, "mailsend: --auth needs --user and --pass-file"},
        {{"--server", "127.0.0.1", "--auth", "2", "--user", "u", "--pass-file", "/dev/zero"}, 1,
         "mailsend: the first line of the password file /dev/zero is longer than 4096 bytes"},
        {{"--server", "127.0.0.1", "--port", "99999"}, 2, "mailsend: --port must be a number from 1 to 65535"},
        {{"--server", "127.0.0.1", "--colour"}, 2, "mailsend: Unknown option 'colour'."},
        {{"--server", "127.0.0.1", "a.txt", "b.txt"}, 2, "mailsend: one message file at most"},
        {{"--server", "127.0.0.1", "/nonexistent/message.txt"}, 1, "mailsend: cannot read /nonexistent/message.txt: No such file or directory"},
        {{"--server", "127.0.0.1", "--port", server.port(), "--from", "s@x", "--to", "a@x\r\nRCPT TO:<evil@x>"}, 1,
         "mailsend: not sent: ADDRESS HOLDS CR OR LF: a@x\r\nRCPT TO:<evil@x>"},
        {{"--server", "127.0.0.1", "--port", server.port(), "--from", "s@x\nDATA", "--to", "a@x"}, 1,
         "mailsend: not sent: ADDRESS HOLDS CR OR LF: s@x\nDATA"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        const ToolRun run = mailsend(test.arguments, "Subject: x\n\nx\n");
        EXPECT_EQ(run.exitCode, test.exitCode);
        // Appending "\n" makes the check cover the whole first line of standard error.
        EXPECT_TRUE(run.errors.startsWith(test.error + "\n")) << run.errors.toStdString();
        // Exit code 2 marks a usage error, which also prints the usage text. Exit code 1 marks a
        // failure after the arguments were accepted.
        if (test.exitCode == 2) {
            EXPECT_TRUE(run.errors.contains("usage: mailsend --server HOST"));
        }
    }
    EXPECT_EQ(server.received(), "");  // no case got as far as a command

    QProcess help;
    help.start(MAILSEND_PROGRAM, {"--help"});
    help.waitForFinished(10000);
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("--pass-file"));
    QProcess version;
    version.start(MAILSEND_PROGRAM, {"--version"});
    version.waitForFinished(10000);
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_TRUE(version.readAllStandardOutput().startsWith("mailsend (Tolvar) "));
}

// TLS against aiosmtpd with a certificate for "localhost" that the server made.
TEST(Mailsend, SendsOverTlsOnlyToAServerItTrusts) {
    // One server wants STARTTLS, one speaks TLS from the first byte, and one is plain. Each case
    // names the server it talks to.
    testing::TestServer starttls("smtp", {"--tls", "starttls"});
    testing::TestServer implicit("smtp", {"--tls", "implicit"});
    testing::TestServer plain;
    struct Case {
        const char* name;
        testing::TestServer& server;
        QStringList options;
        QString host;
        QString error;  // empty: sent
    };
    const std::vector<Case> cases = {
        {"STARTTLS", starttls, {"--tls", "starttls", "--ca-file", starttls.certificatePath()}, "localhost", ""},
        {"implicit", implicit, {"--tls", "implicit", "--ca-file", implicit.certificatePath()}, "localhost", ""},
        {"wrong host name", implicit, {"--tls", "implicit", "--ca-file", implicit.certificatePath()}, "127.0.0.1",
         "mailsend: not sent: TLS handshake failed: IP address mismatch (error 10100)"},
        {"untrusted", starttls, {"--tls", "starttls"}, "localhost",
         "mailsend: not sent: TLS handshake failed: self-signed certificate (error 10100)"},
        {"no STARTTLS offered", plain, {"--tls", "starttls"}, "localhost", "mailsend: not sent: THE SERVER OFFERS NO STARTTLS"},
        {"plain to a server that wants STARTTLS", starttls, {}, "localhost",
         "mailsend: not sent: 530 Must issue a STARTTLS command first"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Comparing messageCount before and after shows that only the cases expected to succeed
        // delivered a message.
        const int before = test.server.messageCount();
        const ToolRun run = mailsend(QStringList{"--server", test.host, "--port", test.server.port(), "--from", "s@example.com",
                                                 "--to", "a@example.com", "--auth", "3", "--user", "tim", "--pass-file", passFile()} +
                                         test.options,
                                     "Subject: tls\n\nsecret\n");
        EXPECT_EQ(run.exitCode, test.error.isEmpty() ? 0 : 1);
        EXPECT_EQ(run.errors.trimmed(), test.error);
        EXPECT_EQ(test.server.messageCount(), before + (test.error.isEmpty() ? 1 : 0));
    }
}

// What arrives, read back by Python's email package, is what was written.
TEST(Mailsend, MessageArrivesAsWritten) {
    testing::TestServer server;
    // 1200 Japanese characters plus 1500 ASCII ones make a line far longer than one SMTP line may
    // be. The reader must still get it back unchanged.
    const QString longLine = QString("長い行").repeated(400) + QString("x").repeated(1500);
    struct Case {
        const char* name;
        QString subject, text;
        QString charset;  // of the text part as it arrives
    };
    // The first case holds characters the ISO-2022-JP conversion refuses, so its text part has to
    // go as UTF-8. The other cases go as ISO-2022-JP.
    const std::vector<Case> cases = {
        {"vendor extensions", "①髙﨑の件", "①髙﨑 ㈱ Ⅲ ～ ∥\n二行目\n", "utf-8"},
        {"long line", "長い行", "前\n" + longLine + "\n後\n", "iso-2022-jp"},
        {"plain Japanese", "件名", "本文です。\n.ドット\n", "iso-2022-jp"},
    };
    int n = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const QString message = "From: s@example.com\nTo: a@example.com\nBcc: hidden@example.com,\n secret@example.com\nSubject: " +
                                test.subject + "\n\n" + test.text;
        const ToolRun run = mailsend({"--server", "127.0.0.1", "--port", server.port()}, message.toUtf8());
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        ++n;
        // Bcc recipients, the folded second line included, get the message on the envelope but
        // leave no trace in the stored message.
        EXPECT_EQ(server.recorded(n, "rcpt"), "a@example.com\nhidden@example.com\nsecret@example.com");
        const QByteArray eml = server.recorded(n, "eml");
        EXPECT_FALSE(eml.contains("Bcc")) << eml.left(400).toStdString();
        EXPECT_FALSE(eml.contains("hidden@"));
        EXPECT_TRUE(eml.contains("\r\nDate: "));
        QString content = test.text;
        content.replace("\n", "|");
        const std::string expected = "Subject: " + test.subject.toStdString() + "\n0 text/plain charset=" +
                                     test.charset.toStdString() + " name=None " + content.toStdString() + "\n";
        EXPECT_EQ(testing::inspectMessage(server.emlPath(n)), expected);
        // Splitting on LF leaves the CR on each line, so 999 allows 998 characters plus the CR.
        for (const QByteArray& line : eml.split('\n')) EXPECT_LE(line.size(), 999);
    }
}

}  // namespace
}  // namespace tolvar::mail

int main(int argc, char** argv) {
    // The tests run tools through QProcess, so the Qt core application object is created before
    // any test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
