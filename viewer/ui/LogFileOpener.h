#pragma once
// Opens log files as the program does at start-up: a status window while a
// file is read, then a viewer window per file.
#include <QString>
#include <QStringList>
#include <vector>

#include "viewer/ui/MessageBoxes.h"

namespace tolvar::kelvo {

class frmLogView;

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
    // opens.
    std::vector<frmLogView*> openAll(const QStringList& paths);

private:
    QString programFolder_;
    MessageBoxes& messages_;
};

}  // namespace tolvar::kelvo
