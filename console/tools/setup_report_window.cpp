/*
 * Dialog that shows each CheckResult as a line from reportLine, green for OK and red for NG. A
 * summary below depends on whether every result passed. Close accepts the dialog. Widgets carry
 * fixed object names through which they can be looked up.
 */
#include "console/tools/setup_report_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvar::console {

SetupReportWindow::SetupReportWindow(const std::vector<CheckResult>& results, QWidget* parent) : QDialog(parent) {
    setObjectName("frmSetupTest");
    setWindowTitle("動作環境ﾃｽﾄ");
    // allPassed starts true, so an empty results list shows the success summary.
    bool allPassed = true;
    auto* lines = new QListWidget;
    lines->setObjectName(kLines);
    for (const CheckResult& result : results) {
        // Giving lines as the parent adds the item to the list, which owns it.
        auto* line = new QListWidgetItem(QString::fromStdString(reportLine(result)), lines);
        line->setForeground(result.ok ? Qt::darkGreen : Qt::red);
        allPassed = allPassed && result.ok;
    }
    auto* summary = new QLabel(allPassed ? "この環境で監視を行えます。" : "NG の項目を確認してください。");
    summary->setObjectName("Label1");
    auto* close = new QPushButton("閉じる");
    close->setObjectName(kCloseButton);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    // The summary gets stretch 1 and takes the spare width, keeping the button at the right.
    buttons->addWidget(summary, 1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lines);
    layout->addLayout(buttons);
    resize(620, 240);
}

}  // namespace tolvar::console
