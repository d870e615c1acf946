#include "viewer/ui/LogFileOpener.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopedPointer>
#include <chrono>
#include <memory>

#include "platform/numbered_error.h"
#include "viewer/core/log_records.h"
#include "viewer/ui/frmStatus.h"

namespace tolvar::kelvo {

frmLogView* LogFileOpener::open(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return nullptr;

    QScopedPointer<frmStatus> status(new frmStatus);
    status->AviPath = programFolder_ + QStringLiteral("AniRead");
    status->StartAni();
    status->setShowMsg(QStringLiteral("ﾛｸﾞﾌｧｲﾙを読み込んでいます。"));
    status->show();
    QCoreApplication::processEvents();

    std::shared_ptr<const LogRecords> records;
    try {
        // Events run between pieces of a long read, so the animation moves
        // and the cancel button is heard while the file is read.
        auto lastEvents = std::chrono::steady_clock::now();
        auto keepReading = [&] {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastEvents > std::chrono::milliseconds(50)) {
                QCoreApplication::processEvents();
                lastEvents = now;
            }
            return !status->CancelFlag;
        };
        auto read = LogRecords::readFile(path.toStdString(), keepReading);
        if (!read || status->CancelFlag) return nullptr;
        records = std::make_shared<const LogRecords>(std::move(*read));
    } catch (const NumberedError& error) {
        status.reset();
        messages_.show(QStringLiteral("指定したﾛｸﾞﾌｧｲﾙが正しくありません。") + QLatin1Char('\n') + path +
                           QLatin1Char('\n') + QString::fromStdString(error.description()),
                       MessageBoxes::Icon::None);
        return nullptr;
    }

    auto* view = new frmLogView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(QStringLiteral("ﾛｸﾞﾋﾞｭｰｱｰ(") + info.fileName() + QStringLiteral(")"));
    view->ShowLogData(std::move(records));
    view->show();
    return view;
}

std::vector<QPointer<frmLogView>> LogFileOpener::openAll(const QStringList& paths) {
    std::vector<QPointer<frmLogView>> views;
    if (paths.isEmpty()) {
        messages_.show(kNoFileMessage, MessageBoxes::Icon::Error);
        return views;
    }
    for (const QString& path : paths)
        if (frmLogView* view = open(path)) views.push_back(view);
    return views;
}

}  // namespace tolvar::kelvo
