// The mailfetch tool as a user runs it, against dovecot and against Python's
// reading of the same messages.
#include <gtest/gtest.h>

#include <iostream>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

#include "mail/tests/memory_cap.h"
#include "mail/tests/pop_test_server.h"
#include "mail/tests/test_server.h"

namespace tolvar::mail {
namespace {

using testing::PopTestServer;

// The tool's exit code and its two output streams. exitCode is -1 when the run timed out or
// crashed, and errors says which.
struct ToolRun {
    int exitCode;
    QByteArray output, errors;
};

// Starts the tool built at MAILFETCH_PROGRAM with capMemory applied, closes its stdin so it never
// waits for input, and waits up to limitMs. Both output streams are read only after the tool has
// ended.
ToolRun mailfetch(const QStringList& arguments, int limitMs = 60000) {
    QProcess tool;
    testing::capMemory(tool);
    tool.start(MAILFETCH_PROGRAM, arguments);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(limitMs)) return {-1, {}, "did not end"};
    if (tool.exitStatus() != QProcess::NormalExit) return {-1, {}, "crashed"};
    return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
}

// Writes the password and a newline to a file in the server's folder and returns the login
// arguments. The host stays at index 1, so a test can swap it. If the file cannot be opened,
// nothing is written.
QStringList serverArguments(const PopTestServer& server, const QString& password) {
    const QString passFile = server.folder() + "/pass";
    QFile file(passFile);
    if (file.open(QIODevice::WriteOnly)) file.write(password.toUtf8() + "\n");
    return {"--server", "127.0.0.1", "--port", server.port(), "--user", PopTestServer::kUser, "--pass-file", passFile};
}

// A missing or unreadable sample comes back as an empty array.
QByteArray sample(const char* name) {
    QFile file(QString(MAIL_TEST_SCRIPTS) + "/mime_samples/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Mailfetch, JsonWalkDeletesUnlessKept) {
    // Runs once with --keep and once without. The JSON output has one object per line, one line
    // per message.
    for (bool keep : {true, false}) {
        PopTestServer server;
        server.add(sample("shiftjis_attachment.eml"));
        server.add(sample("iso2022jp_plain.eml"));
        QStringList arguments = serverArguments(server, PopTestServer::kPassword) << "--json" << "--apop";
        if (keep) arguments << "--keep";
        const ToolRun run = mailfetch(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QList<QByteArray> lines = run.output.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2) << run.output.toStdString();
        const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
        EXPECT_EQ(first["number"].toInt(), 1);
        EXPECT_EQ(first["size"].toInt(), sample("shiftjis_attachment.eml").size());
        // headers is an array of [name, value] pairs in message order; index 1 is the decoded
        // Subject.
        EXPECT_EQ(first["headers"].toArray()[1].toArray(), (QJsonArray{"Subject", "見積"}));
        const QJsonArray parts = first["parts"].toArray();
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[0]["charset"].toString(), "shift_jis");
        EXPECT_TRUE(parts[0]["text"].toString().startsWith("見積書を添付します。\r\n"));
        EXPECT_EQ(parts[1]["content_type"].toString(), "application/pdf");
        EXPECT_EQ(parts[1]["filename"].toString(), "見積書.pdf");
        // The PDF part is binary, so its text and charset are null and it is checked by the
        // SHA-256 of its bytes instead. The expected bytes are 0 to 255 repeated three times, 768
        // in all.
        EXPECT_TRUE(parts[1]["text"].isNull());
        EXPECT_TRUE(parts[1]["charset"].isNull());
        QByteArray bytes;
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
        EXPECT_EQ(parts[1]["sha256"].toString(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
        EXPECT_EQ(second["headers"].toArray()[0].toArray(), (QJsonArray{"From", "佐藤 <sato@example.jp>"}));
        EXPECT_EQ(second["parts"].toArray()[0].toObject()["text"].toString(),
                  "お世話になっております。\r\n明日の会議は十時からです。\r\n.\r\n");
        EXPECT_EQ(server.messagesLeft(), keep ? 2 : 0);
    }
}

TEST(Mailfetch, EventsRefusalsAndUsage) {
    PopTestServer server;
    server.add(sample("iso2022jp_plain.eml"));
    // Without --json the tool prints one line per event. --top 1 adds TOP, and --keep leaves the
    // message for the runs below.
    const ToolRun events = mailfetch(serverArguments(server, PopTestServer::kPassword) << "--top" << "1" << "--keep");
    EXPECT_EQ(events.exitCode, 0) << events.errors.toStdString();
    for (const char* line : {"Stat 1 ", "TopNext 1 お世話になっております。", "MailHeadNext 1 Subject: 会議の件",
                             "MimeDataNext 1 1 明日の会議は十時からです。", "Trace >>PASS ***", "Done 0 "})
        EXPECT_TRUE(events.output.contains(line)) << line << "\n" << events.output.toStdString();
    EXPECT_FALSE(events.output.contains(PopTestServer::kPassword));

    // A wrong password exits 1 with the server's -ERR on stderr and leaves the mailbox as it was.
    const ToolRun refused = mailfetch(serverArguments(server, "wrong"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains("-ERR [AUTH]")) << refused.errors.toStdString();
    EXPECT_EQ(server.messagesLeft(), 1);

    // Nothing listens on port 1, so the connect error number must appear on stderr.
    const ToolRun noServer = mailfetch({"--server", "127.0.0.1", "--port", "1", "--user", "u", "--pass-file", "/dev/null"});
    EXPECT_EQ(noServer.exitCode, 1);
    EXPECT_TRUE(noServer.errors.contains("10061")) << noServer.errors.toStdString();

    // Each argument list is bad usage: no server, no password file, an unknown option, an
    // unreadable password file, or --parse alone. Each must exit 2 and print the usage text.
    for (const QStringList& bad : {QStringList{"--user", "u"}, QStringList{"--server", "h", "--user", "u"},
                                   QStringList{"--bogus"}, QStringList{"--server", "h", "--user", "u", "--pass-file", "/nonexistent"},
                                   QStringList{"--parse"}}) {
        const ToolRun run = mailfetch(bad);
        EXPECT_EQ(run.exitCode, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(run.errors.contains("Usage: mailfetch")) << run.errors.toStdString();
    }
    const ToolRun help = mailfetch({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.contains("--pass-file"));
    const ToolRun version = mailfetch({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.output.startsWith("mailfetch (Tolvar) "));
}

TEST(Mailfetch, BadPortOrPasswordFileIsBadUsage) {
    const struct {
        QStringList options;
        QByteArray error;
    } cases[] = {
        {{"--port", "abc"}, "mailfetch: --port must be a number from 1 to 65535"},
        {{"--port", "0"}, "mailfetch: --port must be a number from 1 to 65535"},
        {{"--port", "99999"}, "mailfetch: --port must be a number from 1 to 65535"},
        {{"--pass-file", "/dev/zero"}, "mailfetch: the first line of the password file /dev/zero is longer than 4096 bytes"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.options.join(' ').toStdString());
        QStringList arguments{"--server", "127.0.0.1", "--user", "u"};
        // /dev/null serves as the password file unless the case brings its own, so only the option
        // under test is wrong.
        if (!test.options.contains("--pass-file")) arguments << "--pass-file" << "/dev/null";
        // /dev/zero never yields a line end; the 15-second limit turns a tool that keeps reading
        // into a failed case.
        const ToolRun run = mailfetch(arguments + test.options, 15000);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.errors.startsWith(test.error + "\n")) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("Usage: mailfetch"));
    }
}

// A scripted server (the greeting, then one reply for each command) refuses
// where dovecot never does.
TEST(Mailfetch, RefusalsThatLeaveTheMailboxAsItWas) {
    struct Case {
        const char* name;
        QStringList script;
        QStringList options;
        QByteArray received;
        QByteArray error;
    };
    // Each case gives the server's replies in order, the exact bytes mailfetch must send, and the
    // one line it must print on stderr.
    const std::vector<Case> cases = {
        {"QUIT refused",
         {"+OK hi", "+OK", "+OK", "+OK 0 0", "-ERR some deleted messages not removed"},
         {},
         "USER tim\r\nPASS tanstaaf\r\nSTAT\r\nQUIT\r\n",
         "mailfetch: the server's answer: -1 The server refused QUIT; deletions may not have been made: "
         "-ERR some deleted messages not removed"},
        // Without QUIT the server commits none of the deletions.
        {"RETR and RSET refused",
         {"+OK hi", "+OK", "+OK", "+OK 2 40", "+OK 1 20", "+OK 1 a", "+OK\r\nSubject: a\r\n\r\nbody\r\n.", "+OK",
          "+OK 2 20", "+OK 2 b", "-ERR no such message", "-ERR cannot reset", "+OK bye"},
         {},
         "USER tim\r\nPASS tanstaaf\r\nSTAT\r\nLIST 1\r\nUIDL 1\r\nRETR 1\r\nDELE 1\r\nLIST 2\r\nUIDL 2\r\nRETR 2\r\n"
         "RSET\r\n",
         "mailfetch: the server's answer: -1 -ERR no such message"},
        {"APOP without a timestamp",
         {"+OK hi", "+OK"},
         {"--apop"},
         "",
         "mailfetch: the server's answer: -1 The server's greeting holds no APOP timestamp: +OK hi"},
    };
    // One password file is shared by all the cases.
    QTemporaryDir folder;
    QFile pass(folder.filePath("pass"));
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
    pass.write(QByteArray(PopTestServer::kPassword) + "\n");
    pass.close();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The script reaches the server as a compact JSON array on its command line.
        const QByteArray script = QJsonDocument(QJsonArray::fromStringList(test.script)).toJson(QJsonDocument::Compact);
        testing::TestServer server("script", {"--script", QString::fromUtf8(script)});
        const ToolRun run = mailfetch(QStringList{"--server", "127.0.0.1", "--port", server.port(), "--user", PopTestServer::kUser,
                                                  "--pass-file", pass.fileName()} + test.options);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors.trimmed(), test.error);
        // received holds every byte mailfetch sent. In the RETR case the scripted "+OK bye" is
        // never used, because the refused RSET ends the session without QUIT. In the APOP case
        // nothing at all is sent.
        EXPECT_EQ(server.received(), test.received);
    }
}

// TLS against dovecot with a certificate for "localhost" that the test made.
TEST(Mailfetch, FetchesOverTlsOnlyFromAServerItTrusts) {
    PopTestServer tls({"--tls"});
    PopTestServer plain;
    tls.add(sample("iso2022jp_plain.eml"));
    struct Case {
        const char* name;
        // A reference, so the cases share the same TLS server, whose message --keep preserves
        // between runs.
        PopTestServer& server;
        QStringList options;
        QString host;
        QByteArray error;  // empty: fetched
    };
    const std::vector<Case> cases = {
        {"STLS", tls, {"--tls", "starttls", "--ca-file", tls.certificatePath()}, "localhost", ""},
        {"POP3S", tls, {"--tls", "implicit", "--port", tls.tlsPort(), "--ca-file", tls.certificatePath()}, "localhost", ""},
        {"wrong host name", tls, {"--tls", "implicit", "--port", tls.tlsPort(), "--ca-file", tls.certificatePath()}, "127.0.0.1",
         "mailfetch: the server's answer: 10100 TLS handshake failed: IP address mismatch"},
        {"untrusted", tls, {"--tls", "starttls"}, "localhost",
         "mailfetch: the server's answer: 10100 TLS handshake failed: self-signed certificate"},
        {"no STLS offered", plain, {"--tls", "starttls"}, "localhost",
         "mailfetch: the server's answer: -1 The server refused STLS: -ERR TLS support isn't enabled."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QStringList arguments = serverArguments(test.server, PopTestServer::kPassword);
        arguments[1] = test.host;
        const ToolRun run = mailfetch(arguments + test.options + QStringList{"--json", "--keep"});
        EXPECT_EQ(run.exitCode, test.error.isEmpty() ? 0 : 1);
        EXPECT_EQ(run.errors.trimmed(), test.error);
        // The Subject of the sample appears in the output only when the fetch succeeded.
        if (test.error.isEmpty()) EXPECT_TRUE(run.output.contains("会議の件")) << run.output.toStdString();
        else EXPECT_FALSE(run.output.contains("会議の件"));
    }
}

TEST(Mailfetch, MimePartsAgreeWithPythonsEmailPackage) {
    QProcess python;
    // The script gets the tool, the email test data of the system's Python 3.11 and the local
    // samples.
    python.start("/usr/bin/python3", {QString(MAIL_TEST_SCRIPTS) + "/mime_agreement.py", MAILFETCH_PROGRAM,
                                      "/usr/lib/python3.11/test/test_email/data", QString(MAIL_TEST_SCRIPTS) + "/mime_samples"});
    ASSERT_TRUE(python.waitForFinished(120000));
    const QByteArray report = python.readAllStandardOutput() + python.readAllStandardError();
    // Prints the report's first line to the test log; the full report appears only on failure.
    std::cout << report.left(report.indexOf('\n')).toStdString() << '\n';
    EXPECT_EQ(python.exitCode(), 0) << report.toStdString();
}

}  // namespace
}  // namespace tolvar::mail
