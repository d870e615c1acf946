/*
 * Implements the console's message box, folder browser and file dialogs on Qt's modal dialogs,
 * each parented to the active window. A message box builds its buttons from a fixed table for each
 * button set and records which button stands for which result. After exec it reads back the
 * clicked button. The file dialogs translate the console's pipe-separated filter strings into Qt's
 * filter format.
 */
#include "console/ui/QtMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

#include "console/ui/ConsoleTitle.h"

namespace tolvar::console {

namespace {

QMessageBox::Icon qtIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Critical: return QMessageBox::Critical;
        case MsgIcon::Question: return QMessageBox::Question;
        case MsgIcon::Exclamation: return QMessageBox::Warning;
        case MsgIcon::Information: return QMessageBox::Information;
        case MsgIcon::None: break;
    }
    // MsgIcon::None, and any value outside the enum, gives no icon.
    return QMessageBox::NoIcon;
}

std::vector<std::pair<MsgResult, QString>> buttonsOf(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::OK: return {{MsgResult::OK, "OK"}};
        case MsgButtons::OKCancel: return {{MsgResult::OK, "OK"}, {MsgResult::Cancel, "キャンセル"}};
        case MsgButtons::AbortRetryIgnore:
            return {{MsgResult::Abort, "中止(&A)"}, {MsgResult::Retry, "再試行(&R)"}, {MsgResult::Ignore, "無視(&I)"}};
        case MsgButtons::YesNoCancel:
            return {{MsgResult::Yes, "はい(&Y)"}, {MsgResult::No, "いいえ(&N)"}, {MsgResult::Cancel, "キャンセル"}};
        case MsgButtons::YesNo: return {{MsgResult::Yes, "はい(&Y)"}, {MsgResult::No, "いいえ(&N)"}};
        case MsgButtons::RetryCancel: return {{MsgResult::Retry, "再試行(&R)"}, {MsgResult::Cancel, "キャンセル"}};
    }
    // A value outside the enum falls back to a single OK button.
    return {{MsgResult::OK, "OK"}};
}

}  // namespace

MsgResult QtMessageBox::show(const std::string& text, MsgButtons buttons, MsgIcon icon) {
    QMessageBox box(qtIcon(icon), kAppTitle, QString::fromStdString(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    std::vector<std::pair<QAbstractButton*, MsgResult>> answers;
    for (const auto& [result, caption] : buttonsOf(buttons)) {
        // Cancel and No take the reject role, so Escape and the close box can map to them; every
        // other result takes the accept role.
        auto role = result == MsgResult::Cancel || result == MsgResult::No ? QMessageBox::RejectRole
                                                                            : QMessageBox::AcceptRole;
        answers.emplace_back(box.addButton(caption, role), result);
    }
    box.exec();
    for (const auto& [button, result] : answers) {
        // The clicked button is matched by pointer against each added button.
        if (box.clickedButton() == button) return result;
    }
    // Closed with Escape or the title bar: the cancelling button, as the system answers.
    return answers.size() > 1 ? answers.back().second : answers.front().second;
}

// owner and flags are ignored, and the dialog starts in the home folder. On cancel the empty path
// gives a default FolderChoice; otherwise the path fills both string fields.
FolderChoice QtFolderDialog::browse(const std::string& title, std::uintptr_t, std::int32_t) {
    QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString::fromStdString(title),
                                                       QDir::homePath());
    if (folder.isEmpty()) return {};
    return {true, folder.toStdString(), folder.toStdString()};
}

QString qtFileFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Entries are read in pairs, and a trailing description without a pattern is dropped. For
    // example, "Text (*.txt)|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString pattern = parts[i + 1] == "*.*" ? QString("*") : parts[i + 1];
        // Qt reads the patterns from the parentheses of the description.
        const qsizetype open = description.lastIndexOf('(');
        // Any parenthesised part already in the description is cut, so Qt sees only the one
        // pattern list added here.
        if (open >= 0) description.truncate(open);
        filters << QString("%1 (%2)").arg(description.trimmed(), QString(pattern).replace(';', ' '));
    }
    return filters.join(";;");
}

std::string QtFileDialog::open(const FileDialogRequest& request) {
    // Cancelling returns an empty string, since Qt returns an empty path then.
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), {}, QString::fromStdString(request.initialDir),
                                        qtFileFilter(request.filter))
        .toStdString();
}

std::string QtFileDialog::save(const FileDialogRequest& request) {
    // With no initialDir, the dialog starts at the bare file name; otherwise the folder and name
    // are joined with a slash.
    const QString start = QString::fromStdString(request.initialDir.empty() ? request.fileName
                                                                            : request.initialDir + "/" + request.fileName);
    // Qt asks no overwrite question here; the chosen path is returned as is, or empty on cancel.
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), {}, start, qtFileFilter(request.filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite)
        .toStdString();
}

}  // namespace tolvar::console
