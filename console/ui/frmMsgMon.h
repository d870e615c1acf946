#pragma once
// The real-time monitor: the notices of one watched application, newest at
// the bottom, as they arrive. Modeless; several may be open at once, also for
// one application. Deletes itself when closed.
#include <QListWidget>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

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

    std::function<std::string(std::int32_t)> notifyIdOf_;
    QListWidget* lines_;
    TolvarMon* TolvarMon1;
};

}  // namespace tolvar::console
