// The mailsend tool as a user runs it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "mail/tests/test_server.h"

namespace tolvar::mail {
namespace {

struct ToolRun {
    int exitCode;
    QString errors;
};

ToolRun mailsend(const QStringList& arguments, const QByteArray& input) {
    QProcess tool;
    tool.start(MAILSEND_PROGRAM, arguments);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(30000);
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
    EXPECT_TRUE(run.errors.contains(">>Send AuthData Pass=***"));
    EXPECT_TRUE(run.errors.contains(">>Sending More Data ..."));
    EXPECT_FALSE(run.errors.contains("tanstaaf"));
    EXPECT_EQ(server.recorded(1, "rcpt"), "a@example.com\nb@example.com");
    const QByteArray eml = server.recorded(1, "eml");
    const QByteArray body = eml.mid(eml.indexOf("\r\n\r\n") + 4);
    QByteArray expected = big;
    expected.replace("\n", "\r\n");
    QProcess iconv;  // the peer's idea of ISO-2022-JP
    iconv.start("iconv", {"-f", "ISO-2022-JP", "-t", "UTF-8"});
    iconv.write(body);
    iconv.closeWriteChannel();
    iconv.waitForFinished(20000);
    EXPECT_EQ(iconv.readAllStandardOutput(), expected + "\r\n");
}

TEST(Mailsend, ReportsARefusalAndFailsWithoutServer) {
    testing::TestServer server;
    const ToolRun refused = mailsend({"--server", "127.0.0.1", "--port", server.port(), "--from", "s@example.com", "--to",
                                  "nobody@example.com"},
                                 "Subject: x\n\nx\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.errors.trimmed(), "mailsend: -1 550 5.1.1 <nobody@example.com>: Recipient address rejected");
    const ToolRun noRecipient = mailsend({"--server", "127.0.0.1", "--port", server.port()}, "From: s@example.com\n\nx\n");
    EXPECT_EQ(noRecipient.exitCode, 1);
    EXPECT_EQ(noRecipient.errors.trimmed(), "mailsend: -1 NO RECIPIENT ADDRESS");
}

}  // namespace
}  // namespace tolvar::mail

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
