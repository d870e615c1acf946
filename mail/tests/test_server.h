/*
 * Adapts the shared tolvar::testing::SmtpTestServer to Qt types. The constructor turns the mode
 * and the option list into std strings for the server. Each accessor converts the server's
 * std::string or int result back to a QString or QByteArray. testScript and inspectMessage both
 * resolve their paths against MAIL_TEST_SCRIPTS.
 */
#pragma once
// The shared SMTP test server with the Qt types the mail controls' tests use.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "tests/support/smtp_test_server.h"

namespace tolvar::mail::testing {

inline QString testScript(const char* name) { return QString(MAIL_TEST_SCRIPTS) + "/" + name; }

class TestServer {
public:
    // `options`: more options of the server ("--script", "--tls").
    explicit TestServer(const QString& mode = "smtp", const QStringList& options = {})
        : server_(MAIL_TEST_SCRIPTS, mode.toStdString(), toStrings(options)) {}

    QString port() const { return QString::number(server_.port()); }
    QByteArray recorded(int n, const char* suffix) const { return QByteArray::fromStdString(server_.recorded(n, suffix)); }
    QByteArray received() const { return QByteArray::fromStdString(server_.received()); }
    QString certificatePath() const { return QString::fromStdString(server_.certificatePath()); }
    QString emlPath(int n) const { return QString::fromStdString(server_.emlPath(n)); }
    int messageCount() const { return server_.messageCount(); }

private:
    // Being static, it touches no member, so it can run in the initializer list before server_ is
    // constructed.
    static std::vector<std::string> toStrings(const QStringList& list) {
        std::vector<std::string> strings;
        for (const QString& item : list) strings.push_back(item.toStdString());
        return strings;
    }
    tolvar::testing::SmtpTestServer server_;
};

inline std::string inspectMessage(const QString& path) {
    return tolvar::testing::inspectMessage(MAIL_TEST_SCRIPTS, path.toStdString());
}

}  // namespace tolvar::mail::testing
