#pragma once
// TolvarMon's counterpart for an application of another machine: the notices
// its engine publishes on the MQTT broker, raised as the same signals on the
// control's thread.
#include <QObject>
#include <QString>

#include <memory>

#include "channel/mqtt/broker_watch.h"

class QSocketNotifier;

class BrokerMon : public QObject {
    Q_OBJECT
public:
    explicit BrokerMon(QObject* parent = nullptr);
    ~BrokerMon() override;

    // Starts delivery of the notices on the settings' topics, ending any
    // earlier listening; never waits for the broker. Throws
    // std::runtime_error when the settings cannot be used.
    void Listen(tolvar::channel::BrokerWatchSettings settings);
    void StopListen();
    bool isListening() const { return watch_ != nullptr; }
    tolvar::channel::BrokerLink link() const;

signals:
    void CodedNotice(int code, const QString& a, const QString& b, const QString& c);
    void Notice(const QString& a, const QString& b, const QString& c);
    // Notices dropped because they came faster than they were taken.
    void NoticesLost(int count);
    void LinkChanged();

private:
    void deliverWaiting();

    std::unique_ptr<tolvar::channel::BrokerWatch> watch_;
    std::unique_ptr<QSocketNotifier> notifier_;
    tolvar::channel::BrokerLink link_;
    std::size_t dropped_ = 0;
};
