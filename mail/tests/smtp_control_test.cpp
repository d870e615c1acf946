// The smtp control against a real SMTP server on loopback.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLabel>

#include "mail/core/smtp_engine.h"
#include "mail/core/iso2022jp.h"
#include "mail/ui/smtp_control.h"
#include "mail/tests/test_server.h"
#include "tests/support/event_wait.h"
#include "platform/numbered_error.h"

namespace tolvar::mail {
namespace {

using testing::TestServer;

// dones shows whether Done fired exactly once. code starts at 12345 so that a missing Done is not
// mistaken for success (0) or failure (-1).
struct Result {
    int dones = 0;
    int code = 12345;
    QString message;
    QStringList traces;
};

// Wraps one SmtpControl whose Done and Trace signals are recorded into result.
struct Sender {
    SmtpControl control;
    Result result;

    explicit Sender(const QString& port) {
        control.setPort(port);
        // The lambdas capture this. Because control is a member, its signals cannot outlive the
        // Sender.
        QObject::connect(&control, &SmtpControl::Done, [this](int code, const QString& message) {
            ++result.dones;
            result.code = code;
            result.message = message;
        });
        QObject::connect(&control, &SmtpControl::Trace, [this](const QString& line) { result.traces << line; });
    }
    // Starts a transfer and runs the event loop until Done arrives. It returns false only if Done
    // has not come within 90 s.
    bool send(const QString& data, const QString& from, const QVariant& to, const QString& server = "127.0.0.1") {
        control.smtp(server, data, from, to);
        // Generous: a loaded machine under the sanitizers is slow, and Done always comes.
        return tolvar::testing::waitUntil([this] { return result.dones > 0; }, 90000);
    }
};

// The header line the engine puts first in every message. Tests compare the start of the stored
// message against it.
const std::string kProductLine = std::string("X-PELTRAX: ") + kProductText + "\r\n";

TEST(SmtpControl, PlainMessageArrivesAsMeant) {
    TestServer server;
    Sender sender(server.port());
    // The first piece starts with a dot, and the second ends with a dot that only begins a line
    // once the third piece follows. Dot handling must therefore work across piece boundaries.
    QStringList pieces = {".piece starts with a dot\r\nand a line cut ", "in two\r\n.", "dot after a cut\r\n末尾"};
    // Hands out one piece per call. After the three pieces it leaves data as given, and the
    // expected body shows nothing more is added.
    QObject::connect(&sender.control, &SmtpControl::MoreData, [&](short, QString& data) {
        if (!pieces.isEmpty()) data = pieces.takeFirst();
    });
    const QString message = "From: \"送信者\" <s@example.com> (office)\r\nTo: a@example.com, Bob <b@example.com>\r\n"
                            "Cc: c@example.com,\r\n\td@example.com\r\nBcc: e@example.com\r\nSubject: 日本語の件名ｶﾞｲﾄﾞ\r\n\r\n"
                            ".first line\r\n本文です\r\n";
    // Empty sender and recipient arguments make the control take both from the header: the From
    // address without its display name and comment, then To, the folded Cc and Bcc.
    ASSERT_TRUE(sender.send(message, "", {}));
    EXPECT_EQ(sender.result.code, 0) << sender.result.message.toStdString();
    EXPECT_EQ(sender.control.statusText(), "DONE(COMPLETE)");
    EXPECT_EQ(server.recorded(1, "from"), "s@example.com");
    EXPECT_EQ(server.recorded(1, "rcpt"), "a@example.com\nb@example.com\nc@example.com\nd@example.com\ne@example.com");
    // The expected body is the main text followed by the pieces, with a line break added after the
    // last piece. The server stores it without the doubled dots.
    const std::string body = *toIso2022Jp(".first line\r\n本文です\r\n.piece starts with a dot\r\nand a line cut in two\r\n"
                                         ".dot after a cut\r\n末尾\r\n");
    const std::string eml = server.recorded(1, "eml").toStdString();
    EXPECT_EQ(eml.substr(eml.find("\r\n\r\n") + 4), body);
    EXPECT_EQ(eml.substr(0, kProductLine.size()), kProductLine);
    // The Bcc address reaches the envelope (see the rcpt check above) while the field itself is
    // stripped.
    EXPECT_EQ(eml.find("Bcc"), std::string::npos);  // e@example.com is in the envelope only
    // The decoded Subject shows the half-width katakana turned into full-width ones.
    EXPECT_NE(testing::inspectMessage(server.emlPath(1)).find("Subject: 日本語の件名ガイド\n"), std::string::npos);
}

// One server serves all three mechanisms. Only the right-password sends deliver, so it holds three
// messages at the end.
TEST(SmtpControl, AuthenticatesWithEachMechanism) {
    TestServer server;
    for (int auth : {1, 2, 3}) {
        SCOPED_TRACE(auth);
        Sender sender(server.port());
        sender.control.setAuth(auth);
        sender.control.setUser("tim");
        sender.control.setPass("tanstaaftanstaaf");
        ASSERT_TRUE(sender.send("Subject: auth\r\n\r\nx", "s@example.com", "a@example.com"));
        EXPECT_EQ(sender.result.code, 0) << sender.result.message.toStdString();
        // The message number equals auth because each successful send stores exactly one message,
        // in loop order.
        EXPECT_EQ(server.recorded(auth, "auth"), "tim");
        EXPECT_TRUE(sender.result.traces.filter("tanstaaf").isEmpty());
        // LOGIN traces only the masked password step; the other mechanisms trace the user name
        // instead.
        EXPECT_TRUE(sender.result.traces.contains(auth == 2 ? ">>Send AuthData Pass=***" : ">>Send AuthData User=tim"));

        Sender wrong(server.port());
        wrong.control.setAuth(auth);
        wrong.control.setUser("tim");
        wrong.control.setPass("wrong");
        ASSERT_TRUE(wrong.send("Subject: auth\r\n\r\nx", "s@example.com", "a@example.com"));
        // A refused login ends with -1, and the server's 535 reply becomes the message.
        EXPECT_EQ(wrong.result.code, -1);
        EXPECT_TRUE(wrong.result.message.startsWith("535")) << wrong.result.message.toStdString();
    }
    EXPECT_EQ(server.messageCount(), 3);
}

TEST(SmtpControl, NestedMultipartArrivesWithItsStructure) {
    TestServer server;
    Sender sender(server.port());
    sender.control.setMimeMultipart("mixed");
    // Describes one MimeHead answer. A default-built Part (empty type) ends the current multipart
    // level.
    struct Part {
        QString format, type, name, charset, encoding;
        QList<QByteArray> body;
    };
    QByteArray hundred;
    // i*7 cut to char wraps past 127, so the 100 bytes include high values that base64 must carry.
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i * 7);
    // "漢字" is six UTF-8 bytes, so left(4) splits the second character across two MimeBody calls
    // and the control must rejoin it.
    const QByteArray kanji = QString("漢字").toUtf8();
    QList<Part> parts = {
        {"U", "text/plain", "", "iso-2022-jp", "7bit", {"本文の", kanji.left(4), kanji.mid(4) + "\r\n.dot\r\n"}},
        {"", "multipart/alternative", "", "", "", {}},
        {"U", "text/plain", "", "iso-2022-jp", "", {"プレーン\r\n"}},
        {"U", "text/html", "", "iso-2022-jp", "quoted-printable", {"<p>a=b ほげ</p>\r\n"}},
        {},
        {"Binary", "application/octet-stream", "data.bin", "", "base64", {hundred}},
        {},
    };
    QList<QByteArray> body;
    // Each MimeHead call pops the next Part and queues its body for MimeBody. Format is set only
    // for real parts, so level-ending entries leave it as passed.
    QObject::connect(&sender.control, &SmtpControl::MimeHead,
                     [&](short, short, QString& format, QString& type, QString& name, QString& charset, QString& encoding, QString&) {
                         if (parts.isEmpty()) return;
                         const Part part = parts.takeFirst();
                         if (!part.type.isEmpty()) format = part.format;
                         type = part.type;
                         name = part.name;
                         charset = part.charset;
                         encoding = part.encoding;
                         body = part.body;
                     });
    QObject::connect(&sender.control, &SmtpControl::MimeBody, [&](short, short, QByteArray& data) {
        if (!body.isEmpty()) data = body.takeFirst();
    });
    // The header has no blank line and no body; all content comes from the MIME parts.
    ASSERT_TRUE(sender.send("Subject: 添付\r\nTo: a@example.com", "s@example.com", {}));
    EXPECT_EQ(sender.result.code, 0) << sender.result.message.toStdString();
    const std::string structure = testing::inspectMessage(server.emlPath(1));
    // inspectMessage prints each part's depth and type, its charset and name, and its text with
    // line breaks shown as |. A binary part instead shows its size and the first 12 hex digits of
    // its SHA-1.
    EXPECT_EQ(structure,
              "Subject: 添付\n"
              "0 multipart/mixed\n"
              "1 text/plain charset=iso-2022-jp name=None 本文の漢字|.dot|\n"
              "1 multipart/alternative\n"
              "2 text/plain charset=iso-2022-jp name=None プレーン|\n"
              "2 text/html charset=iso-2022-jp name=None <p>a=b ほげ</p>|\n"
              "1 application/octet-stream charset=None name=data.bin bytes=100 sha1=" +
                  QCryptographicHash::hash(hundred, QCryptographicHash::Sha1).toHex().left(12).toStdString() + "\n");
    const std::string eml = server.recorded(1, "eml").toStdString();
    // Base64 lines carry 57 input bytes (76 characters), so the 100 bytes split into 57 + 43.
    EXPECT_NE(eml.find(hundred.left(57).toBase64().toStdString() + "\r\n" + hundred.mid(57).toBase64().toStdString() + "\r\n"),
              std::string::npos);
}

TEST(SmtpControl, RejectedRecipientEndsWithRsetQuitAndTheReply) {
    TestServer server;
    Sender sender(server.port());
    ASSERT_TRUE(sender.send("Subject: x\r\n\r\nx", "s@example.com", QStringList{"a@example.com", "nobody@example.com"}));
    EXPECT_EQ(sender.result.code, -1);
    EXPECT_EQ(sender.result.message, "550 5.1.1 <nobody@example.com>: Recipient address rejected");
    const qsizetype rset = sender.result.traces.indexOf(">>RSET ");
    ASSERT_GE(rset, 0);
    // Between the RSET trace and the QUIT trace sits exactly one trace, the server's reply to
    // RSET.
    EXPECT_EQ(sender.result.traces.indexOf(">>QUIT "), rset + 2);
    EXPECT_EQ(sender.control.statusText(), "DONE(FAIL)");
    EXPECT_EQ(server.messageCount(), 0);
}

// Each block starts its own server in a misbehaving mode and needs only a Done with a failure
// message.
TEST(SmtpControl, BadPeersEndWithDoneAndAClearMessage) {
    {
        TestServer server("endless");
        Sender sender(server.port());
        ASSERT_TRUE(sender.send("x", "s@example.com", "a@example.com"));
        EXPECT_EQ(sender.result.code, -1);
        EXPECT_TRUE(sender.result.message.startsWith("REPLY LINE TOO LONG")) << sender.result.message.toStdString();
    }
    {
        TestServer server("hangup");
        Sender sender(server.port());
        QObject::connect(&sender.control, &SmtpControl::MoreData, [](short id, QString& data) {
            // Supplies 4097-byte lines for ids below 2000, so the transfer is still sending when
            // the server hangs up.
            if (id < 2000) data = QString(4096, 'x') + "\r\n";
        });
        ASSERT_TRUE(sender.send("Subject: x\r\n\r\n", "s@example.com", "a@example.com"));
        EXPECT_NE(sender.result.code, 0);
        EXPECT_FALSE(sender.result.message.isEmpty());
    }
    {
        TestServer server("silent");
        Sender sender(server.port());
        // Sets a silence limit that the silent server must exceed, so the timeout path ends the
        // transfer.
        sender.control.setSilenceLimit(300);
        ASSERT_TRUE(sender.send("x", "s@example.com", "a@example.com"));
        EXPECT_EQ(sender.result.code, 10060);
        EXPECT_EQ(sender.result.message, "Connection timed out: the server did not answer");
    }
    {
        int port = 0;
        {
            TestServer gone;
            // The server is gone once this scope ends, so nothing listens on the port and the
            // connection is refused.
            port = gone.port().toInt();
        }
        Sender sender(QString::number(port));
        ASSERT_TRUE(sender.send("x", "s@example.com", "a@example.com"));
        EXPECT_EQ(sender.result.code, 10061);
        EXPECT_FALSE(sender.result.message.isEmpty());
    }
}

TEST(SmtpControl, SendsOverTlsWhenItsPropertiesSaySo) {
    for (int mode : {1, 2}) {
        // Mode 1 is STARTTLS and mode 2 is TLS from the first byte, matching the server flag
        // passed beside it.
        TestServer server("smtp", {"--tls", mode == 1 ? "starttls" : "implicit"});
        Sender sender(server.port());
        sender.control.setTls(mode);
        // The server's own certificate serves as the CA file, and the connection below uses the
        // name localhost instead of the address.
        sender.control.setCaFile(server.certificatePath());
        ASSERT_TRUE(sender.send("Subject: tls\r\n\r\nx", "s@example.com", "a@example.com", "localhost"));
        EXPECT_EQ(sender.result.code, 0) << sender.result.message.toStdString();
        EXPECT_EQ(server.messageCount(), 1);
    }
}

TEST(SmtpControl, PropertiesPersistWithoutDefaultsAndRejectBadValues) {
    SmtpControl control;
    // Defaults before any setter: object name, status text, port "25" and a non-empty host name.
    EXPECT_EQ(control.objectName(), "smtp");
    EXPECT_EQ(control.statusText(), kProductText);
    EXPECT_EQ(control.Port(), "25");
    EXPECT_FALSE(control.Hostname().isEmpty());

    QVariantMap bag;
    // With the host name cleared and the rest untouched, WriteProperties stores nothing at all.
    control.setHostname("");
    control.WriteProperties(bag);
    EXPECT_TRUE(bag.isEmpty()) << bag.keys().join(",").toStdString();

    control.setPort("2525");
    control.setHostname("client.example");
    control.setAuth(1);
    control.setUser("tim");
    control.setPass("secret");
    control.setTls(2);
    control.setCaFile("/etc/tolvar/ca.pem");
    // The same bag is reused. ReadProperties into a fresh control must restore every value
    // written.
    control.WriteProperties(bag);
    SmtpControl loaded;
    loaded.ReadProperties(bag);
    EXPECT_EQ(loaded.Port(), "2525");
    EXPECT_EQ(loaded.Hostname(), "client.example");
    EXPECT_EQ(loaded.Auth(), 1);
    EXPECT_EQ(loaded.User(), "tim");
    EXPECT_EQ(loaded.Pass(), "secret");
    EXPECT_EQ(loaded.Tls(), 2);
    EXPECT_EQ(loaded.CaFile(), "/etc/tolvar/ca.pem");
    // A rejected value throws NumberedError and leaves the previous setting in place.
    EXPECT_THROW(control.setTls(3), NumberedError);
    EXPECT_EQ(control.Tls(), 2);

    EXPECT_THROW(control.setAuth(9), NumberedError);
    EXPECT_EQ(control.Auth(), 1);
    // "digest" is refused, while "Parallel" is accepted and kept with its capitals.
    EXPECT_THROW(control.setMimeMultipart("digest"), NumberedError);
    control.setMimeMultipart("Parallel");
    EXPECT_EQ(control.property("MimeMultipart").toString(), "Parallel");
}

}  // namespace
}  // namespace tolvar::mail
