/*
 * A Qt control that turns a BrokerWatch's readable descriptor into signals. Listen replaces any
 * earlier watch and ties a QSocketNotifier on its fd to deliverWaiting. Each activation takes all
 * waiting messages, reports a changed link and any growth in the drop count, then emits
 * CodedNotice or Notice for each payload that parses as a notice. StopListen also clears link_ and
 * dropped_, so a new watch is compared from a fresh start.
 */
#include "channel/qt/BrokerMon.h"

#include <QPointer>
#include <QSocketNotifier>

#include "channel/mqtt/notice_json.h"

BrokerMon::BrokerMon(QObject* parent) : QObject(parent) {}

BrokerMon::~BrokerMon() { StopListen(); }

void BrokerMon::Listen(tolvar::channel::BrokerWatchSettings settings) {
    StopListen();
    watch_ = std::make_unique<tolvar::channel::BrokerWatch>(std::move(settings));
    notifier_ = std::make_unique<QSocketNotifier>(watch_->fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &BrokerMon::deliverWaiting);
}

void BrokerMon::StopListen() {
    // The notifier is destroyed before the watch whose descriptor it watches.
    notifier_.reset();
    watch_.reset();
    link_ = {};
    dropped_ = 0;
}

tolvar::channel::BrokerLink BrokerMon::link() const { return link_; }

void BrokerMon::deliverWaiting() {
    // A slot may stop listening or destroy this control; stop then.
    QPointer<BrokerMon> self(this);
    auto* watch = watch_.get();
    if (!watch) return;
    const auto messages = watch->take();
    const auto link = watch->link();
    const std::size_t dropped = watch->dropped();
    // link_ is updated before emitting, so a slot that calls link() sees the new value.
    if (link != link_) {
        link_ = link;
        emit LinkChanged();
        // If a slot destroyed this control or replaced the watch, the taken messages belong to a
        // watch that is gone and are not raised.
        if (!self || watch_.get() != watch) return;
    }
    if (dropped != dropped_) {
        // Both counts are running totals, so the signal carries only the increase; for example, 7
        // then 10 raises NoticesLost(3).
        const auto lost = static_cast<int>(dropped - dropped_);
        dropped_ = dropped;
        emit NoticesLost(lost);
    }
    const auto text = [](const std::string& utf8) { return QString::fromStdString(utf8); };
    for (const auto& message : messages) {
        if (!self || watch_.get() != watch) return;
        const auto notice = tolvar::channel::parseNoticeJson(message.payload);
        // Payloads that are not notices are skipped without a signal.
        if (!notice) continue;
        if (notice->code)
            emit CodedNotice(*notice->code, text(notice->a), text(notice->b), text(notice->c));
        else
            emit Notice(text(notice->a), text(notice->b), text(notice->c));
    }
}
