#pragma once
// Opens log files as the program does at start-up, one after another: a
// status window while a file is read on a thread of its own, then a viewer
// window per file. The window's thread never waits for the file.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "viewer/ui/MessageBoxes.h"
#include "viewer/ui/frmLogView.h"

namespace tolvar::kelvo {

class LogRecords;
class frmStatus;

inline const QString kNoFileMessage = QStringLiteral("ログファイルを指定してください。");

// What a read hands over to the window's thread.
struct LogFileRead {
    std::shared_ptr<const LogRecords> records;  // null: cancelled or failed
    QString error;                              // why it could not be read
};

class LogFileOpener : public QObject {
    Q_OBJECT
public:
    // programFolder ends in "/"; the animation file is found in it.
    LogFileOpener(QString programFolder, MessageBoxes& messages, QObject* parent = nullptr);
    // A read under way is cancelled and waited for.
    ~LogFileOpener() override;

    // Opens every path in order and returns at once; finished() tells when all
    // are done. A path that is missing opens nothing; one that cannot be read
    // is reported; cancel on the status window skips the file. Without any
    // path the user is told at once and nothing opens.
    void openAll(const QStringList& paths);
    bool busy() const { return !pending_.isEmpty() || reader_.joinable(); }

    // The viewer windows opened, in the order of the paths. A window the user
    // closed while later files were read may be hidden or already gone (null).
    const std::vector<QPointer<frmLogView>>& views() const { return views_; }

signals:
    void finished();
    // From the reading thread, taken on the window's thread (queued).
    void read(const tolvar::kelvo::LogFileRead& result);

private:
    void openNext();
    void take(const LogFileRead& result);

    QString programFolder_;
    MessageBoxes& messages_;
    QStringList pending_;
    QString current_;
    std::unique_ptr<frmStatus> status_;
    std::atomic<bool> cancel_{false};
    std::thread reader_;
    std::vector<QPointer<frmLogView>> views_;
};

}  // namespace tolvar::kelvo

Q_DECLARE_METATYPE(tolvar::kelvo::LogFileRead)
