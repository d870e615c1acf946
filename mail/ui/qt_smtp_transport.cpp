/*
 * Opens the SMTP connection on the mail socket, starting TLS at once in implicit mode, and reports
 * this machine's host name.
 */
#include "mail/ui/qt_smtp_transport.h"

#include <QHostInfo>

namespace tolvar::mail {

void QtSmtpTransport::Connect(const std::string& host, const std::string& port, const std::string&) {
    host_ = host;
    socket_.connectTo(host, port);
    if (implicitTls_) socket_.startTls({host_, caFile_});
}

std::string QtSmtpTransport::LocalHostName() const { return QHostInfo::localHostName().toStdString(); }

}  // namespace tolvar::mail
