#pragma once
// The hang-detection control the real-time windows host: listens to the
// notices of one application and raises them as signals on its own thread.
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

#include "channel/channel.h"

class QSocketNotifier;

class TolvarMon : public QObject {
    Q_OBJECT
public:
    TolvarMon(std::filesystem::path runtimeFolder, tolvar::channel::Access access, QObject* parent = nullptr);
    ~TolvarMon() override;

    // Starts delivery of notifyId's notices, ending any earlier listening.
    // Throws tolvar::channel::ChannelError when the channel cannot be opened.
    void Listen(const QString& notifyId);
    void StopListen();
    bool isListening() const { return listener_ != nullptr; }

    // Raises the notices that have arrived, without waiting for the event
    // loop's turn: a caller that learns by another path that a notice was sent
    // (the test page answered) takes it before it goes on.
    void deliverWaiting();

signals:
    void CodedNotice(int code, const QString& a, const QString& b, const QString& c);
    void Notice(const QString& a, const QString& b, const QString& c);
    // Notices that never reached this control (its queue or a sender's wait overflowed).
    void NoticesLost(int count);

private:
    std::filesystem::path runtimeFolder_;
    tolvar::channel::Access access_;
    std::unique_ptr<tolvar::channel::Listener> listener_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
