#pragma once
// Opens log files as the program does at start-up: a status window while a
// file is read, then a viewer window per file.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

#include "viewer/ui/MessageBoxes.h"
#include "viewer/ui/frmLogView.h"

namespace tolvar::kelvo {


inline const QString kNoFileMessage = QStringLiteral("ログファイルを指定してください。");

class LogFileOpener {
public:
    // programFolder ends in "/"; the animation file is found in it.
    LogFileOpener(QString programFolder, MessageBoxes& messages)
        : programFolder_(std::move(programFolder)), messages_(messages) {}

    // The shown viewer window, or null when the file is missing, cannot be
    // read (the user was told) or the user cancelled.
    frmLogView* open(const QString& path);

    // Every path in order. Without any path the user is told and nothing
    // opens. A window the user closed while later files were read may be
    // hidden or already gone (null).
    std::vector<QPointer<frmLogView>> openAll(const QStringList& paths);

private:
    QString programFolder_;
    MessageBoxes& messages_;
};

}  // namespace tolvar::kelvo
