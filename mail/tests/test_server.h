#pragma once
// The aiosmtpd test server as a child process on 127.0.0.1, and what it
// recorded.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace tolvar::mail::testing {

inline QString testScript(const char* name) { return QString(MAIL_TEST_SCRIPTS) + "/" + name; }

class TestServer {
public:
    // `options`: more options of the server ("--script", "--tls").
    explicit TestServer(const QString& mode = "smtp", const QStringList& options = {}) {
        process_.setProgram("/usr/bin/python3");
        process_.setArguments(QStringList{testScript("smtp_test_server.py"), "--mode", mode, "--record", folder_.path(), "--limit",
                                          "300"} +
                              options);
        process_.start();
        if (!process_.waitForStarted(10000) || !process_.waitForReadyRead(20000)) {
            ADD_FAILURE() << "test server did not start: " << process_.readAllStandardError().toStdString();
            return;
        }
        const QByteArray line = process_.readLine().trimmed();
        if (!line.startsWith("PORT ")) ADD_FAILURE() << "test server said " << line.toStdString();
        port_ = line.mid(5).toInt();
    }
    ~TestServer() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString port() const { return QString::number(port_); }
    // The recorded file of the n-th accepted message ("from", "rcpt", "auth", "eml").
    QByteArray recorded(int n, const char* suffix) const {
        QFile file(folder_.filePath(QString::number(n) + "." + suffix));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // What a scripted server received, message data included.
    QByteArray received() const {
        QFile file(folder_.filePath("received.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The certificate a TLS server made itself.
    QString certificatePath() const { return folder_.filePath("cert.pem"); }
    QString emlPath(int n) const { return folder_.filePath(QString::number(n) + ".eml"); }
    int messageCount() const { return static_cast<int>(QDir(folder_.path()).entryList({"*.eml"}).size()); }

private:
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
};

// Python's email package reading a recorded message.
inline std::string inspectMessage(const QString& path) {
    QProcess python;
    python.start("/usr/bin/python3", {testScript("inspect_message.py"), path});
    python.waitForFinished(20000);
    return python.readAllStandardOutput().toStdString() + python.readAllStandardError().toStdString();
}

}  // namespace tolvar::mail::testing
