#include "channel/qt/TolvarMon.h"

#include <QPointer>
#include <QSocketNotifier>

using tolvar::channel::MessageKind;

TolvarMon::TolvarMon(std::filesystem::path runtimeFolder, tolvar::channel::Access access, QObject* parent)
    : QObject(parent), runtimeFolder_(std::move(runtimeFolder)), access_(access) {}

TolvarMon::~TolvarMon() { StopListen(); }

void TolvarMon::Listen(const QString& notifyId) {
    StopListen();
    listener_ = std::make_unique<tolvar::channel::Listener>(notifyId.toStdString(), runtimeFolder_, access_);
    notifier_ = std::make_unique<QSocketNotifier>(listener_->fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TolvarMon::deliverWaiting);
}

void TolvarMon::StopListen() {
    notifier_.reset();
    listener_.reset();
}

void TolvarMon::deliverWaiting() {
    // A slot may stop listening or destroy this control; stop then.
    QPointer<TolvarMon> self(this);
    auto* listener = listener_.get();
    // A burst is handed on a slice at a time, letting the window draw between
    // slices; the notifier fires again while messages are waiting.
    constexpr int kSlice = 200;
    for (int handed = 0; handed < kSlice && self && listener && listener_.get() == listener; ++handed) {
        auto message = listener->receive();
        if (!message) return;
        const auto text = [](const std::string& utf8) { return QString::fromStdString(utf8); };
        switch (message->kind) {
        case MessageKind::CodedNotice:
            emit CodedNotice(message->code, text(message->a), text(message->b), text(message->c));
            break;
        case MessageKind::Notice: emit Notice(text(message->a), text(message->b), text(message->c)); break;
        case MessageKind::Lost: emit NoticesLost(message->code); break;
        default: break;  // heartbeats and test actions are the engine's
        }
    }
}
