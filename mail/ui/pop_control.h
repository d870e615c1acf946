#pragma once
// The `pop` control: a status line on the host's form that walks a mailbox.
// The events are signals; connect them directly, since the host answers
// through their reference arguments.
#include <QByteArray>
#include <QLabel>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>

#include "mail/core/pop_engine.h"
#include "mail/ui/qt_pop_transport.h"

namespace tolvar::mail {

class PopControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Port READ Port WRITE setPort)
    Q_PROPERTY(bool APOP READ APOP WRITE setAPOP)
    Q_PROPERTY(bool DecodeMimeHeadInMailBody READ DecodeMimeHeadInMailBody WRITE setDecodeMimeHeadInMailBody)
    Q_PROPERTY(int Tls READ Tls WRITE setTls)
    Q_PROPERTY(QString CaFile READ CaFile WRITE setCaFile)

public:
    explicit PopControl(QWidget* parent = nullptr);
    ~PopControl() override;

    void pop(const QString& xserv, const QString& xuser, const QString& xpass, short xlines);
    void Abend(bool CancelDelete = false);
    QString Any2Unicode(const QByteArray& AnsiText) const;

    QString Port() const;
    void setPort(const QString& port);
    bool APOP() const;
    void setAPOP(bool apop);
    bool DecodeMimeHeadInMailBody() const;
    void setDecodeMimeHeadInMailBody(bool decode);
    // 0 plain text, 1 STLS, 2 TLS from the start (POP3S); NumberedError 380 otherwise.
    int Tls() const;
    void setTls(int tls);
    // A PEM file of the certificates to trust instead of the system's store.
    QString CaFile() const;
    void setCaFile(const QString& file);

    // The host's saved form values: read gives defaults for missing names;
    // write leaves values equal to their defaults out.
    void ReadProperties(const QVariantMap& bag);
    void WriteProperties(QVariantMap& bag) const;

    QString statusText() const;
    void setSilenceLimit(int milliseconds) { transport_.setSilenceLimit(milliseconds); }

signals:
    void Done(int Code, const QString& Msg);
    void Trace(const QString& Msg);
    void Stat(short Many, int MuchAll);
    void UidlFirst(short id, bool& CancelUidl);
    void UidlDone(short id, const QString& Uidl, bool& Delete);
    void TopFirst(short id, bool& CancelTop);
    void TopNext(short id, const QString& Data);
    void TopDone(short id, bool& Delete);
    void RetrFirst(short id, int Much, bool& CancelRetr);
    void RetrNext(short id, const QString& Data);
    void RetrDone(short id, bool& CancelDelete);
    void MailHeadFirst(short id);
    void MailHeadNext(short id, const QString& FieldName, const QString& FieldValue);
    void MailHeadDone(short id);
    void MimeHeadFirst(short id, int Part);
    void MimeHeadNext(short id, int Part, const QString& FieldName, const QString& FieldValue);
    void MimeHeadDone(short id, int Part);
    void MultiPartOpen(short id, int ParentPart, const QString& ContentType, const QString& ContentName,
                       const QString& ContentCharset, const QString& TransferEncoding, QString& Tag);
    void MultiPartClose(short id, const QString& Tag);
    void MimeDataFirst(short id, int NewPart, const QString& ContentType, const QString& ContentName,
                       const QString& ContentCharset, const QString& TransferEncoding, bool& IsText);
    // Data holds UTF-8 text when the host asked for text, the decoded bytes otherwise.
    void MimeDataNext(short id, int Part, const QByteArray& Data);
    void MimeDataDone(short id, int Part);

private:
    class Events;
    QLabel* face_;
    QtPopTransport transport_;
    std::unique_ptr<Events> events_;
    std::unique_ptr<PopEngine> engine_;
};

}  // namespace tolvar::mail
