/*
 * Opens a queue of log files one at a time, without blocking the window's thread. openAll appends
 * paths and calls openNext only when idle. openNext skips paths that no longer exist, shows a
 * status window and starts a reader thread. The thread's result comes back through the queued read
 * signal to take, which reports an error or opens a viewer and then calls openNext again. The
 * chain ends, and finished is posted, only when the queue is empty. cancel_ is shared by the
 * status window's cancel, the reader's keep-going callback and the destructor.
 */
#include "viewer/ui/LogFileOpener.h"

#include <QFileInfo>
#include <QMetaObject>

#include "platform/numbered_error.h"
#include "viewer/core/log_records.h"
#include "viewer/ui/frmStatus.h"

namespace tolvar::kelvo {

LogFileOpener::LogFileOpener(QString programFolder, MessageBoxes& messages, QObject* parent)
    : QObject(parent), programFolder_(std::move(programFolder)), messages_(messages) {
    // Needed so the queued read signal can carry a LogFileRead across threads.
    qRegisterMetaType<LogFileRead>();
    connect(this, &LogFileOpener::read, this, &LogFileOpener::take, Qt::QueuedConnection);
}

LogFileOpener::~LogFileOpener() {
    cancel_ = true;
    if (reader_.joinable()) reader_.join();
}

void LogFileOpener::openAll(const QStringList& paths) {
    if (paths.isEmpty()) {
        messages_.show(kNoFileMessage, MessageBoxes::Icon::Error);
        QMetaObject::invokeMethod(this, &LogFileOpener::finished, Qt::QueuedConnection);
        return;
    }
    // Checked before the paths are added, since busy() counts pending_; while a file is read, new
    // paths only queue and take reaches them later.
    const bool idle = !busy();
    pending_ += paths;
    if (idle) openNext();
}

void LogFileOpener::openNext() {
    while (!pending_.isEmpty()) {
        current_ = pending_.takeFirst();
        if (QFileInfo::exists(current_)) break;
        current_.clear();
    }
    // Queued, so that whoever starts the opening hears it also when nothing opens.
    if (current_.isEmpty()) {
        QMetaObject::invokeMethod(this, &LogFileOpener::finished, Qt::QueuedConnection);
        return;
    }
    status_ = std::make_unique<frmStatus>();
    status_->AviPath = programFolder_ + QStringLiteral("AniRead");
    status_->StartAni();
    status_->setShowMsg(QStringLiteral("ﾛｸﾞﾌｧｲﾙを読み込んでいます。"));
    // Cleared so that a cancel of the previous file does not skip this one.
    cancel_ = false;
    connect(status_.get(), &frmStatus::cancelled, this, [this] { cancel_ = true; });
    status_->show();

    reader_ = std::thread([this, path = current_.toStdString()] {
        LogFileRead result;
        try {
            auto records = LogRecords::readFile(path, [this] { return !cancel_.load(); });
            if (records && !cancel_) result.records = std::make_shared<const LogRecords>(std::move(*records));
        } catch (const NumberedError& error) {
            result.error = QString::fromStdString(error.description());
        }
        emit read(result);
    });
}

void LogFileOpener::take(const LogFileRead& result) {
    // The thread has already emitted, so this returns quickly; it must end before openNext assigns
    // a new std::thread, since assigning to a joinable one calls std::terminate.
    reader_.join();
    status_.reset();
    if (!result.error.isEmpty()) {
        messages_.show(QStringLiteral("指定したﾛｸﾞﾌｧｲﾙが正しくありません。") + QLatin1Char('\n') + current_ +
                           QLatin1Char('\n') + result.error,
                       MessageBoxes::Icon::None);
    } else if (result.records) {
        auto* view = new frmLogView;
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowTitle(QStringLiteral("ﾛｸﾞﾋﾞｭｰｱｰ(") + QFileInfo(current_).fileName() + QStringLiteral(")"));
        view->ShowLogData(result.records);
        view->show();
        views_.push_back(view);
    }
    current_.clear();
    openNext();
}

}  // namespace tolvar::kelvo
