#pragma once
// The `smtp` control: a status line on the host's form that sends one message
// per call. The events are signals; connect them directly, since the host
// answers through their reference arguments.
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>
#include <memory>

#include "mail/core/smtp_engine.h"
#include "mail/ui/qt_smtp_transport.h"

namespace tolvar::mail {

// How the control reaches its server; the values are the saved ones.
enum class SmtpTlsMode : int {
    None = 0,      // plain text, as the control has always worked
    StartTls = 1,  // STARTTLS after EHLO (port 587), and no sending without it
    Implicit = 2,  // TLS from the first byte (port 465)
};

class SmtpControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Port READ Port WRITE setPort)
    Q_PROPERTY(QString MimeMultipart READ MimeMultipart WRITE setMimeMultipart)
    Q_PROPERTY(QString Hostname READ Hostname WRITE setHostname)
    Q_PROPERTY(int Auth READ Auth WRITE setAuth)
    Q_PROPERTY(QString User READ User WRITE setUser)
    Q_PROPERTY(QString Pass READ Pass WRITE setPass)
    Q_PROPERTY(int Tls READ Tls WRITE setTls)
    Q_PROPERTY(QString CaFile READ CaFile WRITE setCaFile)

public:
    explicit SmtpControl(QWidget* parent = nullptr);
    ~SmtpControl() override;

    // xToAddr: empty, one QString (one recipient entry) or a QStringList.
    void smtp(const QString& xserv, const QString& xData, const QString& xFromAddr = {},
              const QVariant& xToAddr = {});

    QString Port() const;
    void setPort(const QString& port);
    QString MimeMultipart() const;
    void setMimeMultipart(const QString& subtype);  // NumberedError 380 on a bad value
    QString Hostname() const;
    void setHostname(const QString& name);
    int Auth() const;
    void setAuth(int mechanism);  // NumberedError 380 outside 0..3
    QString User() const;
    void setUser(const QString& user);
    QString Pass() const;
    void setPass(const QString& pass);
    int Tls() const { return static_cast<int>(tls_); }
    void setTls(int mode);  // NumberedError 380 outside 0..2
    // A PEM file whose certificates are trusted instead of the system's; empty for the system's.
    QString CaFile() const { return caFile_; }
    void setCaFile(const QString& path);

    // The host's saved form values: read gives defaults for missing names;
    // write leaves values equal to their defaults out.
    void ReadProperties(const QVariantMap& bag);
    void WriteProperties(QVariantMap& bag) const;

    QString statusText() const;
    // How long a silent server is waited for (300 seconds unless set).
    void setSilenceLimit(int milliseconds) { transport_.setSilenceLimit(milliseconds); }

signals:
    void Done(int Code, const QString& Msg);
    void Trace(const QString& Msg);
    void MoreData(short id, QString& Data);
    void MimeHead(short Depth, short Part, QString& OriginalDataFormat, QString& ContentType, QString& ContentName,
                  QString& ContentCharset, QString& TramsferEncoding, QString& AdditionalHeader);
    // Data holds bytes: UTF-8 text for a "U" part, the content itself for "B".
    void MimeBody(short Depth, short Part, QByteArray& Data);

private:
    class Events;
    QLabel* face_;
    QtSmtpTransport transport_;
    std::unique_ptr<Events> events_;
    std::unique_ptr<SmtpEngine> engine_;
    SmtpTlsMode tls_ = SmtpTlsMode::None;
    QString caFile_;
};

}  // namespace tolvar::mail
