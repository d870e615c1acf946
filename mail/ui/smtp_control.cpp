/*
 * Wraps the SMTP engine in a Qt widget: a status label, properties that forward to the engine and
 * transport, and signals raised from the engine's callbacks. The constructor builds the label,
 * then the transport, then the Events adapter, then the engine that references both, and finally
 * points the transport at the engine. Events converts strings between std::string and QString in
 * both directions, so values a slot changes through its reference arguments flow back into the
 * engine. ReadProperties and WriteProperties keep the settings in a name-to-value map, leaving
 * defaults out.
 */
#include "mail/ui/smtp_control.h"

#include <QVBoxLayout>

#include "platform/numbered_error.h"

namespace tolvar::mail {
namespace {

std::string utf8(const QString& text) { return text.toStdString(); }
QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Turns the engine's events into the control's signals and status text.
class SmtpControl::Events : public SmtpEvents {
public:
    explicit Events(SmtpControl& control) : control_(control) {}

    void Done(std::int32_t Code, const std::string& Msg) override { emit control_.Done(Code, qt(Msg)); }
    void Trace(const std::string& Msg) override { emit control_.Trace(qt(Msg)); }
    void MoreData(std::int16_t id, std::string& Data) override {
        QString data = qt(Data);
        emit control_.MoreData(id, data);
        // Converted back after the emit returns, so an edit made by the slot replaces the data the
        // engine sends.
        Data = utf8(data);
    }
    void MimeHead(std::int16_t Depth, std::int16_t Part, MimePartDescription& part) override {
        QString format = qt(part.OriginalDataFormat), type = qt(part.ContentType), name = qt(part.ContentName),
                charset = qt(part.ContentCharset), encoding = qt(part.TramsferEncoding), extra = qt(part.AdditionalHeader);
        emit control_.MimeHead(Depth, Part, format, type, name, charset, encoding, extra);
        // Rebuilt in the same field order the values were read in, so each edited string goes back
        // into its own field.
        part = {utf8(format), utf8(type), utf8(name), utf8(charset), utf8(encoding), utf8(extra)};
    }
    void MimeBody(std::int16_t Depth, std::int16_t Part, std::string& Data) override {
        // The body is kept as raw bytes rather than QString, so binary content never passes
        // through a text conversion.
        QByteArray data = QByteArray::fromStdString(Data);
        emit control_.MimeBody(Depth, Part, data);
        Data = data.toStdString();
    }
    // Status text goes to the label directly rather than out as a signal.
    void StatusText(const std::string& text) override { control_.face_->setText(qt(text)); }

private:
    SmtpControl& control_;
};

// engine_ holds references to transport_ and *events_, so both must be built first; the members'
// declaration order is what guarantees this.
SmtpControl::SmtpControl(QWidget* parent)
    : QWidget(parent),
      face_(new QLabel(QString::fromLatin1(kProductText), this)),
      transport_(this),
      events_(std::make_unique<Events>(*this)),
      engine_(std::make_unique<SmtpEngine>(transport_, *events_)) {
    setObjectName("smtp");
    face_->setObjectName("Status");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(face_);
    transport_.setEngine(engine_.get());
}

// Members are destroyed in reverse order, so engine_ goes before transport_; detaching first keeps
// socket events from reaching a destroyed engine.
SmtpControl::~SmtpControl() { transport_.setEngine(nullptr); }

void SmtpControl::smtp(const QString& xserv, const QString& xData, const QString& xFromAddr, const QVariant& xToAddr) {
    Recipients to;
    // A list variant becomes one entry per address, for example {"a@x","b@y"} gives two; any other
    // valid value becomes a single string, and an invalid QVariant leaves `to` at its default.
    if (xToAddr.typeId() == QMetaType::QStringList || xToAddr.typeId() == QMetaType::QVariantList) {
        std::vector<std::string> list;
        for (const QString& address : xToAddr.toStringList()) list.push_back(utf8(address));
        to = std::move(list);
    } else if (xToAddr.isValid()) {
        to = utf8(xToAddr.toString());
    }
    engine_->smtp(utf8(xserv), utf8(xData), utf8(xFromAddr), to);
}

QString SmtpControl::Port() const { return qt(engine_->Port()); }
void SmtpControl::setPort(const QString& port) { engine_->setPort(utf8(port)); }
QString SmtpControl::MimeMultipart() const { return qt(engine_->MimeMultipart()); }
void SmtpControl::setMimeMultipart(const QString& subtype) { engine_->setMimeMultipart(utf8(subtype)); }
QString SmtpControl::Hostname() const { return qt(engine_->Hostname()); }
void SmtpControl::setHostname(const QString& name) { engine_->setHostname(utf8(name)); }
int SmtpControl::Auth() const { return engine_->Auth(); }
void SmtpControl::setAuth(int mechanism) { engine_->setAuth(mechanism); }
QString SmtpControl::User() const { return qt(engine_->User()); }
void SmtpControl::setUser(const QString& user) { engine_->setUser(utf8(user)); }
QString SmtpControl::Pass() const { return qt(engine_->Pass()); }
void SmtpControl::setPass(const QString& pass) { engine_->setPass(utf8(pass)); }
void SmtpControl::setTls(int mode) {
    // The mode is checked before anything changes. Mode 2 turns on implicit TLS in the transport
    // and clears the engine's STARTTLS requirement; mode 1 does the reverse; mode 0 clears both.
    if (mode < 0 || mode > 2) throw NumberedError(380, "PELTRAX.smtp.Tls", "Invalid Tls(0[NONE],1[STARTTLS],2[IMPLICIT])");
    tls_ = static_cast<SmtpTlsMode>(mode);
    transport_.setTls(tls_ == SmtpTlsMode::Implicit, utf8(caFile_));
    engine_->setStartTlsRequired(tls_ == SmtpTlsMode::StartTls);
}

void SmtpControl::setCaFile(const QString& path) {
    caFile_ = path;
    // The transport keeps its own copy of the CA path, so the path is sent again together with the
    // current implicit flag.
    transport_.setTls(tls_ == SmtpTlsMode::Implicit, utf8(caFile_));
}

QString SmtpControl::statusText() const { return face_->text(); }

void SmtpControl::ReadProperties(const QVariantMap& bag) {
    // A missing Port falls back to "25", a missing Auth or Tls to 0, and missing strings to empty.
    setPort(bag.value("Port", "25").toString());
    // A saved empty name keeps the one the transport reported at creation.
    if (const QString name = bag.value("Hostname").toString(); !name.isEmpty()) setHostname(name);
    setAuth(bag.value("Auth", 0).toInt());
    setUser(bag.value("User").toString());
    setPass(bag.value("Pass").toString());
    // A saved Tls outside 0..2 throws here, and CaFile is then not read; otherwise setCaFile
    // resends the mode, so the final transport state is the same.
    setTls(bag.value("Tls", 0).toInt());
    setCaFile(bag.value("CaFile").toString());
}

void SmtpControl::WriteProperties(QVariantMap& bag) const {
    // A value equal to its default is removed rather than skipped, so a reused bag does not keep
    // an older non-default entry.
    const auto put = [&bag](const char* name, const QVariant& value, bool isDefault) {
        if (isDefault) bag.remove(name);
        else bag.insert(name, value);
    };
    put("Port", Port(), Port() == "25");
    put("Hostname", Hostname(), Hostname().isEmpty());
    put("Auth", Auth(), Auth() == 0);
    put("User", User(), User().isEmpty());
    put("Pass", Pass(), Pass().isEmpty());
    put("Tls", Tls(), tls_ == SmtpTlsMode::None);
    put("CaFile", CaFile(), CaFile().isEmpty());
}

}  // namespace tolvar::mail
