// The `pop` control against a real POP3 server (dovecot) on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>

#include "mail/tests/pop_test_server.h"
#include "tests/support/event_wait.h"
#include "platform/numbered_error.h"
#include "mail/ui/pop_control.h"

namespace tolvar::mail {
namespace {

using testing::PopTestServer;

QByteArray plain(int n) { return "From: a@example.com\r\nSubject: message " + QByteArray::number(n) + "\r\n\r\nbody\r\n"; }

// A Japanese multipart message as a mail program of the country writes it.
const QByteArray kJapanese =
    "From: =?ISO-2022-JP?B?GyRCOjRGIxsoQg==?= <sato@example.jp>\r\n"
    "Subject: =?ISO-2022-JP?B?GyRCN29MPiRHJDkbKEI=?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "\x1B$BF|K\\8l\x1B(B\r\n"
    ".dot\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream; name=\"=?ISO-2022-JP?B?GyRCRTpJVSVVJSElJCVrGyhCLnR4dA==?=\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC/w==\r\n"
    "--b1--\r\n";

// Connects handlers to the control's signals and records them as short strings in events. code
// starts at 12345 so that a Done never sent shows as a failure. keep lists the ids whose deletion
// is cancelled. abendAt is the id at whose RetrFirst Abend is called, and the default 0 never
// matches an id.
struct Walk {
    PopControl control;
    QStringList events;
    int code = 12345;
    QString message;
    bool done = false;
    QList<int> keep;
    int abendAt = 0;
    bool abendUndo = false;

    Walk() {
        QObject::connect(&control, &PopControl::Done, [this](int c, const QString& m) {
            code = c;
            message = m;
            done = true;
        });
        QObject::connect(&control, &PopControl::Stat, [this](short many, int) { events << "Stat " + QString::number(many); });
        QObject::connect(&control, &PopControl::UidlDone, [this](short id, const QString& uidl, bool&) {
            events << QString("UidlDone %1 %2").arg(id).arg(uidl.isEmpty() ? "empty" : "uid");
        });
        QObject::connect(&control, &PopControl::RetrFirst, [this](short id, int, bool&) {
            // Abend is called from inside the RetrFirst handler, that is, while message abendAt is
            // being retrieved.
            if (id == abendAt) control.Abend(abendUndo);
        });
        QObject::connect(&control, &PopControl::RetrDone, [this](short id, bool& cancelDelete) {
            events << "RetrDone " + QString::number(id);
            // Setting cancelDelete for the ids in keep leaves those messages on the server.
            cancelDelete = keep.contains(id);
        });
        QObject::connect(&control, &PopControl::MailHeadNext, [this](short, const QString& name, const QString& value) {
            if (name == "Subject" || name == "From") events << name + ": " + value;
        });
        QObject::connect(&control, &PopControl::MultiPartOpen,
                         [this](short, int parent, const QString& type, const QString&, const QString&, const QString&, QString& tag) {
                             // The tag set here comes back in MultiPartClose, so "Close level0"
                             // shows which level closed.
                             tag = "level" + QString::number(parent);
                             events << "Open " + type;
                         });
        QObject::connect(&control, &PopControl::MultiPartClose, [this](short, const QString& tag) { events << "Close " + tag; });
        QObject::connect(&control, &PopControl::MimeDataFirst,
                         [this](short, int part, const QString& type, const QString& name, const QString&, const QString&, bool& isText) {
                             // isText is set only for text/ types, so an attachment's data arrive
                             // as raw bytes.
                             isText = type.startsWith("text/");
                             events << QString("Part %1 %2 %3").arg(part).arg(type, name);
                         });
        QObject::connect(&control, &PopControl::MimeDataNext, [this](short, int, const QByteArray& data) {
            // Data whose first byte is zero are logged in hex so that the binary bytes stay
            // readable, and all other data as UTF-8.
            events << "Data " + QString::fromUtf8(data.toHex(' ').startsWith("00") ? data.toHex() : data);
        });
    }

    void run(const PopTestServer& server, const char* password = PopTestServer::kPassword) {
        control.setPort(server.port());
        // The ASSERT returns from run when Done has not come within 30000 ms.
        control.pop("127.0.0.1", PopTestServer::kUser, password, 0);
        ASSERT_TRUE(tolvar::testing::waitUntil([this] { return done; }, 30000));
    }
};

TEST(PopControl, EmptyMailbox) {
    PopTestServer server;
    Walk walk;
    walk.run(server);
    EXPECT_EQ(walk.code, 0) << walk.message.toStdString();
    // An empty mailbox gives only the Stat event, with code 0.
    EXPECT_EQ(walk.events, QStringList{"Stat 0"});
    EXPECT_EQ(walk.control.statusText(), "DONE(COMPLETE)");
}

TEST(PopControl, DefaultWalkFetchesAndDeletesEveryMessageWithApop) {
    PopTestServer server;
    server.add(plain(1));
    server.add(kJapanese);
    Walk walk;
    walk.control.setAPOP(true);
    walk.run(server);
    EXPECT_EQ(walk.code, 0) << walk.message.toStdString();
    EXPECT_EQ(server.messagesLeft(), 0);
    // For each message the order is UidlDone, header fields, level open, part, data and RetrDone.
    // A single-part message is still opened as multipart/mixed. The server's dot-stuffing is gone
    // from ".dot", that line loses its break before the boundary, and the encoded file name is
    // decoded.
    const QStringList expected{"Stat 2", "UidlDone 1 uid", "From: a@example.com", "Subject: message 1", "Open multipart/mixed",
                               "Part 1 text/plain ", "Data body\r\n", "RetrDone 1", "Close level0", "UidlDone 2 uid",
                               "From: 佐藤 <sato@example.jp>", "Subject: 件名です", "Open multipart/mixed",
                               "Part 1 text/plain ", "Data 日本語\r\n", "Data .dot", "Part 2 application/octet-stream 添付ファイル.txt",
                               "Data 000102ff", "Close level0", "RetrDone 2"};
    EXPECT_EQ(walk.events, expected);
}

TEST(PopControl, CancelDeleteKeepsAMessage) {
    PopTestServer server;
    for (int n = 1; n <= 3; ++n) server.add(plain(n));
    Walk walk;
    walk.keep = {2};
    walk.run(server);
    EXPECT_EQ(walk.code, 0);
    // Of the three messages, only the kept one remains.
    EXPECT_EQ(server.messagesLeft(), 1);
}

TEST(PopControl, AbendWithCancelDeleteUndoesTheDeletions) {
    for (bool undo : {true, false}) {
        PopTestServer server;
        for (int n = 1; n <= 5; ++n) server.add(plain(n));
        Walk walk;
        walk.abendAt = 3;
        walk.abendUndo = undo;
        walk.run(server);
        EXPECT_EQ(walk.code, 0);
        // The message at which Abend is called still completes its RetrDone, so three are counted.
        EXPECT_EQ(walk.events.filter("RetrDone").size(), 3);
        // With undo, every deletion of the session is undone and all 5 remain. Without it, the 3
        // retrieved messages are deleted and 2 remain, while code stays 0 either way.
        EXPECT_EQ(server.messagesLeft(), undo ? 5 : 2);
    }
}

TEST(PopControl, TopDoneEndsEveryTopAnswer) {
    PopTestServer server;
    server.add(plain(1));
    server.add(plain(2));
    Walk walk;
    QStringList order;
    const auto note = [&order](const QString& line) {
        // Only changes are noted, so several TopNext lines of one answer give a single entry.
        if (order.isEmpty() || order.back() != line) order << line;  // one entry for the lines of an answer
    };
    QObject::connect(&walk.control, &PopControl::TopFirst, [&](short id, bool&) { note("TopFirst " + QString::number(id)); });
    QObject::connect(&walk.control, &PopControl::TopNext, [&](short id, const QString&) { note("TopNext " + QString::number(id)); });
    QObject::connect(&walk.control, &PopControl::TopDone, [&](short id, bool& remove) {
        note("TopDone " + QString::number(id));
        // Setting remove for message 1 at TopDone deletes it without a RETR, while message 2 is
        // retrieved and deleted. That leaves the server empty.
        remove = id == 1;
    });
    QObject::connect(&walk.control, &PopControl::RetrFirst, [&](short id, int, bool&) { note("RetrFirst " + QString::number(id)); });
    walk.run(server);
    EXPECT_EQ(walk.code, 0) << walk.message.toStdString();
    EXPECT_EQ(order, (QStringList{"TopFirst 1", "TopNext 1", "TopDone 1", "TopFirst 2", "TopNext 2", "TopDone 2", "RetrFirst 2"}));
    EXPECT_EQ(walk.events.filter("RetrDone"), QStringList{"RetrDone 2"});
    EXPECT_EQ(server.messagesLeft(), 0);
}

TEST(PopControl, FailedLogin) {
    PopTestServer server;
    server.add(plain(1));
    Walk walk;
    walk.run(server, "wrong");
    // A wrong password gives code -1 and the server's reply as the message, and nothing is
    // deleted.
    EXPECT_EQ(walk.code, -1);
    EXPECT_TRUE(walk.message.startsWith("-ERR [AUTH]")) << walk.message.toStdString();
    EXPECT_EQ(walk.control.statusText(), "DONE(FAIL)");
    EXPECT_EQ(server.messagesLeft(), 1);
}

TEST(PopControl, PropertiesAreSavedWhenTheyDifferFromTheDefaults) {
    PopControl control;
    QVariantMap bag;
    control.WriteProperties(bag);
    // A control left at its defaults writes no properties.
    EXPECT_TRUE(bag.isEmpty());
    control.setPort("995");
    control.setAPOP(true);
    control.setDecodeMimeHeadInMailBody(false);
    control.setTls(2);
    // 2 is accepted for Tls but 3 throws, and the earlier value of 2 stays.
    EXPECT_THROW(control.setTls(3), NumberedError);
    control.WriteProperties(bag);
    EXPECT_EQ(bag, (QVariantMap{{"Port", "995"}, {"APOP", true}, {"DecodeMimeHeadInMailBody", false}, {"Tls", 2}}));
    PopControl other;
    other.ReadProperties(bag);
    EXPECT_EQ(other.Port(), "995");
    EXPECT_TRUE(other.APOP());
    EXPECT_FALSE(other.DecodeMimeHeadInMailBody());
    EXPECT_EQ(other.Tls(), 2);
    // Reading an empty bag puts every property back to its default, such as Tls 0 and Port "110".
    other.ReadProperties({});
    EXPECT_EQ(other.Tls(), 0);
    EXPECT_EQ(other.Port(), "110");
    EXPECT_EQ(other.objectName(), "pop");
    EXPECT_EQ(other.Any2Unicode("\x93\xFA\x96\x7B"), "日本");
}

}  // namespace
}  // namespace tolvar::mail
