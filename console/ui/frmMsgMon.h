#pragma once
// The real-time monitor: the notices of one watched application, newest at
// the bottom, as they arrive. Modeless; several may be open at once, also for
// one application. Deletes itself when closed. The notices of this machine
// come over the notice channel, those of another through its MQTT broker.
#include <QListWidget>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "channel/mqtt/broker_watch.h"
#include "channel/qt/BrokerMon.h"
#include "channel/qt/TolvarMon.h"

namespace tolvar::console {

class frmMsgMon : public QWidget {
    Q_OBJECT
public:
    // notifyIdOf gives the notification identifier of an application id.
    frmMsgMon(std::function<std::string(std::int32_t)> notifyIdOf, const std::filesystem::path& runtimeFolder,
              tolvar::channel::Access channelAccess = {}, QWidget* parent = nullptr);

    // Sets the title and starts listening to the application's notices.
    // Throws tolvar::channel::ChannelError when its channel cannot be opened.
    void SetAppNum(std::int32_t num);
    // Sets the title and starts taking the notices of an application of
    // another machine from its broker (settings with the notice topic); a
    // broker that refuses or goes away shows as a line. Throws
    // std::runtime_error when the settings cannot be used.
    void SetRemote(const std::string& machine, const std::string& notifyId,
                   tolvar::channel::BrokerWatchSettings settings);

    static constexpr int kMaxLines = 500;
    // The list's name (objectName), as the system names it.
    static constexpr const char* kLines = "List1";

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void TolvarMon1_CodedNotice(int code, const QString& a, const QString& b, const QString& c);
    void TolvarMon1_Notice(const QString& a, const QString& b, const QString& c);
    void addLine(const QString& line);
    void BrokerMon1_LinkChanged();

    std::function<std::string(std::int32_t)> notifyIdOf_;
    QListWidget* lines_;
    TolvarMon* TolvarMon1;
    BrokerMon* BrokerMon1;
    bool linkProblemShown_ = false;
};

}  // namespace tolvar::console
