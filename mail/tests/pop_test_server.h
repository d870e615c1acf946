/*
 * Starts a test mail server script as a child process inside a private temporary folder, learns
 * its ports from the lines the script prints, and lets a test fill the user's Maildir and count
 * what is left. The constructor blocks until the needed ports are known. The destructor stops the
 * process. Failures go through gtest's ADD_FAILURE instead of throwing, so a test that goes on
 * sees port "0".
 */
#pragma once
// A private dovecot POP3 server on 127.0.0.1 (scripts/test-dovecot.sh) with
// one user and a Maildir the test fills.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvar::mail::testing {

class PopTestServer {
public:
    static constexpr const char* kUser = "tim";
    static constexpr const char* kPassword = "tanstaaf";

    explicit PopTestServer(const QStringList& extra = {}) {
        process_.setProgram(QString(TOLVAR_SCRIPTS) + "/test-dovecot.sh");
        // The script gets the server folder inside the temporary directory, a "user:password"
        // pair, and then any extra flags such as --tls.
        process_.setArguments(QStringList{folder_.filePath("server"), QString(kUser) + ":" + kPassword} + extra);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            ADD_FAILURE() << "cannot start test-dovecot.sh";
            return;
        }
        // Each wait lasts up to 60 s. The loop ends when a wait times out or output stops, and the
        // failure then reports the script's stderr.
        while (process_.waitForReadyRead(60000)) {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
                if (line.startsWith("TLSPORT ")) tlsPort_ = line.mid(8).toInt();
            }
            // With --tls among the extras, both ports must be known; otherwise the plain port is
            // enough.
            if (port_ && (tlsPort_ || !extra.contains("--tls"))) return;
        }
        ADD_FAILURE() << "dovecot did not start: " << process_.readAllStandardError().toStdString();
    }
    ~PopTestServer() {
        // The closed stdin is the only signal sent before waiting. A script still running after 10
        // s is killed.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString port() const { return QString::number(port_); }
    QString tlsPort() const { return QString::number(tlsPort_); }
    QString folder() const { return folder_.path(); }
    // The certificate a server started with --tls made itself.
    QString certificatePath() const { return folder_.filePath("server/cert.pem"); }
    QString maildir() const { return folder_.filePath(QString("server/home/") + kUser + "/Maildir"); }

    // Adds a message; the name keeps the mailbox in the order of adding.
    void add(const QByteArray& message) {
        // The first add writes new/1000.test and the third writes new/1002.test, so names sort in
        // adding order while the counter stays below 9000.
        QFile file(maildir() + "/new/" + QString::number(1000 + added_++) + ".test");
        if (!file.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << file.fileName().toStdString();
        file.write(message);
    }
    // Files the server has moved from new to cur still count; only removed files lower the total.
    int messagesLeft() const {
        return static_cast<int>(QDir(maildir() + "/new").entryList(QDir::Files).size() +
                                QDir(maildir() + "/cur").entryList(QDir::Files).size());
    }

private:
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0, tlsPort_ = 0;
    int added_ = 0;
};

}  // namespace tolvar::mail::testing
