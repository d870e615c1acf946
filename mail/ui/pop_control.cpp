/*
 * Puts the POP3 engine on a form as a status label and turns its callbacks into Qt signals.
 * PopEngine talks to the server through transport_ and reports through Events, which converts each
 * std::string to QString and emits the matching signal. Reference arguments carry the host's
 * answers back into the engine, which works because a directly connected slot runs before emit
 * returns. The property accessors forward to the engine, and ReadProperties and WriteProperties
 * map them to a saved bag with fixed defaults.
 */
#include "mail/ui/pop_control.h"

#include <QVBoxLayout>

#include "mail/core/smtp_engine.h"
#include "mail/core/text_decoder.h"
#include "platform/numbered_error.h"

namespace tolvar::mail {
namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Turns the engine's events into the control's signals and status text.
class PopControl::Events : public PopEvents {
public:
    explicit Events(PopControl& control) : c_(control) {}

    void Done(std::int32_t Code, const std::string& Msg) override { emit c_.Done(Code, qt(Msg)); }
    void Trace(const std::string& Msg) override { emit c_.Trace(qt(Msg)); }
    // Status text goes straight into the label rather than out as a signal.
    void StatusText(const std::string& text) override { c_.face_->setText(qt(text)); }
    void Stat(std::int16_t Many, std::int32_t MuchAll) override { emit c_.Stat(Many, MuchAll); }
    // The bool is passed by reference through the signal, so a change made by a directly connected
    // slot reaches the engine before the call returns.
    void UidlFirst(std::int16_t id, bool& CancelUidl) override { emit c_.UidlFirst(id, CancelUidl); }
    void UidlDone(std::int16_t id, const std::string& Uidl, bool& Delete) override { emit c_.UidlDone(id, qt(Uidl), Delete); }
    void TopFirst(std::int16_t id, bool& CancelTop) override { emit c_.TopFirst(id, CancelTop); }
    void TopNext(std::int16_t id, const std::string& Data) override { emit c_.TopNext(id, qt(Data)); }
    void TopDone(std::int16_t id, bool& Delete) override { emit c_.TopDone(id, Delete); }
    void RetrFirst(std::int16_t id, std::int32_t Much, bool& CancelRetr) override { emit c_.RetrFirst(id, Much, CancelRetr); }
    void RetrNext(std::int16_t id, const std::string& Data) override { emit c_.RetrNext(id, qt(Data)); }
    void RetrDone(std::int16_t id, bool& CancelDelete) override { emit c_.RetrDone(id, CancelDelete); }
    void MailHeadFirst(std::int16_t id) override { emit c_.MailHeadFirst(id); }
    void MailHeadNext(std::int16_t id, const std::string& name, const std::string& value) override {
        emit c_.MailHeadNext(id, qt(name), qt(value));
    }
    void MailHeadDone(std::int16_t id) override { emit c_.MailHeadDone(id); }
    void MimeHeadFirst(std::int16_t id, std::int32_t Part) override { emit c_.MimeHeadFirst(id, Part); }
    void MimeHeadNext(std::int16_t id, std::int32_t Part, const std::string& name, const std::string& value) override {
        emit c_.MimeHeadNext(id, Part, qt(name), qt(value));
    }
    void MimeHeadDone(std::int16_t id, std::int32_t Part) override { emit c_.MimeHeadDone(id, Part); }
    void MultiPartOpen(std::int16_t id, std::int32_t ParentPart, const std::string& type, const std::string& name,
                       const std::string& charset, const std::string& encoding, std::string& Tag) override {
        // The tag is copied into a QString for the slot to change, then written back so the engine
        // sees the host's value.
        QString tag = qt(Tag);
        emit c_.MultiPartOpen(id, ParentPart, qt(type), qt(name), qt(charset), qt(encoding), tag);
        Tag = tag.toStdString();
    }
    void MultiPartClose(std::int16_t id, const std::string& Tag) override { emit c_.MultiPartClose(id, qt(Tag)); }
    void MimeDataFirst(std::int16_t id, std::int32_t NewPart, const std::string& type, const std::string& name,
                       const std::string& charset, const std::string& encoding, bool& IsText) override {
        emit c_.MimeDataFirst(id, NewPart, qt(type), qt(name), qt(charset), qt(encoding), IsText);
    }
    void MimeDataNext(std::int16_t id, std::int32_t Part, const std::string& Data) override {
        // The data goes out as QByteArray rather than QString because non-text parts carry decoded
        // bytes.
        emit c_.MimeDataNext(id, Part, QByteArray::fromStdString(Data));
    }
    void MimeDataDone(std::int16_t id, std::int32_t Part) override { emit c_.MimeDataDone(id, Part); }

private:
    PopControl& c_;
};

// Members are built in declaration order, so transport_ and events_ already exist when engine_
// takes references to them.
PopControl::PopControl(QWidget* parent)
    : QWidget(parent),
      face_(new QLabel(QString::fromLatin1(kProductText), this)),
      transport_(this),
      events_(std::make_unique<Events>(*this)),
      engine_(std::make_unique<PopEngine>(transport_, *events_)) {
    setObjectName("pop");
    face_->setObjectName("Status");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(face_);
    // The transport can be given the engine only once engine_ has been constructed.
    transport_.setEngine(engine_.get());
}

// engine_ is destroyed first of the members, so transport_ is detached from it here before that
// happens.
PopControl::~PopControl() { transport_.setEngine(nullptr); }

void PopControl::pop(const QString& xserv, const QString& xuser, const QString& xpass, short xlines) {
    engine_->pop(xserv.toStdString(), xuser.toStdString(), xpass.toStdString(), xlines);
}

void PopControl::Abend(bool CancelDelete) { engine_->Abend(CancelDelete); }

QString PopControl::Any2Unicode(const QByteArray& AnsiText) const {
    return qt(mail::Any2Unicode(std::string_view(AnsiText.constData(), static_cast<std::size_t>(AnsiText.size()))));
}

QString PopControl::Port() const { return qt(engine_->Port()); }
void PopControl::setPort(const QString& port) { engine_->setPort(port.toStdString()); }
bool PopControl::APOP() const { return engine_->APOP(); }
void PopControl::setAPOP(bool apop) { engine_->setAPOP(apop); }
bool PopControl::DecodeMimeHeadInMailBody() const { return engine_->DecodeMimeHeadInMailBody(); }
void PopControl::setDecodeMimeHeadInMailBody(bool decode) { engine_->setDecodeMimeHeadInMailBody(decode); }
int PopControl::Tls() const { return static_cast<int>(engine_->Tls()); }
void PopControl::setTls(int tls) {
    // Only 0, 1 and 2 are accepted, checked before the cast to PopTls.
    if (tls < 0 || tls > 2) throw NumberedError(380, "PELTRAX.pop.Tls", "Invalid Tls(0[NONE],1[STLS],2[IMPLICIT])");
    engine_->setTls(static_cast<PopTls>(tls));
}
QString PopControl::CaFile() const { return qt(engine_->CaFile()); }
void PopControl::setCaFile(const QString& file) { engine_->setCaFile(file.toStdString()); }
QString PopControl::statusText() const { return face_->text(); }

// The defaults here must match the ones WriteProperties leaves out. A bad saved Tls value makes
// setTls throw.
void PopControl::ReadProperties(const QVariantMap& bag) {
    setPort(bag.value("Port", "110").toString());
    setAPOP(bag.value("APOP", false).toBool());
    setDecodeMimeHeadInMailBody(bag.value("DecodeMimeHeadInMailBody", true).toBool());
    setTls(bag.value("Tls", 0).toInt());
    setCaFile(bag.value("CaFile").toString());
}

void PopControl::WriteProperties(QVariantMap& bag) const {
    // A value equal to its default is removed from the bag rather than stored, so the bag keeps
    // only changed settings.
    const auto put = [&bag](const char* name, const QVariant& value, bool isDefault) {
        if (isDefault) bag.remove(name);
        else bag.insert(name, value);
    };
    put("Port", Port(), Port() == "110");
    put("APOP", APOP(), !APOP());
    // True is the default here, matching ReadProperties, so only false is saved.
    put("DecodeMimeHeadInMailBody", DecodeMimeHeadInMailBody(), DecodeMimeHeadInMailBody());
    put("Tls", Tls(), Tls() == 0);
    put("CaFile", CaFile(), CaFile().isEmpty());
}

}  // namespace tolvar::mail
