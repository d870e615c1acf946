#include "console/ui/frmSystem.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "console/core/clsGlobFun.h"
#include "console/core/clsProCommFun.h"
#include "console/ui/ControlText.h"
#include "console/core/console_errors.h"

namespace tolvar::console {

frmSystem::frmSystem(ConsoleContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName("frmSystem");
    setWindowTitle("ﾒｰﾙｻｰﾊﾞｰ設定");
    auto* frame = new QGroupBox("ﾒｰﾙ送信の設定", this);
    frame->setObjectName(kFrame);
    auto* form = new QFormLayout(frame);
    const char* labels[3] = {"SMTPｻｰﾊﾞｰIP", "送信者ﾒｰﾙｱﾄﾞﾚｽ", "ﾎﾟｰﾄ番号"};
    for (int i = 0; i < 3; ++i) {
        fieldBoxes_[i] = new QLineEdit(frame);
        fieldBoxes_[i]->setObjectName(kFieldBoxes[i]);
        fieldBoxes_[i]->setMinimumWidth(260);
    }
    form->addRow(labels[0], fieldBoxes_[0]);
    form->addRow(labels[2], fieldBoxes_[2]);
    form->addRow(labels[1], fieldBoxes_[1]);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const char* captions[2] = {"OK", "キャンセル"};
    for (int i = 0; i < 2; ++i) {
        buttons_[i] = new QPushButton(captions[i], this);
        buttons_[i]->setObjectName(kButtons[i]);
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] { okOrCancel(i); });
        buttons->addWidget(buttons_[i]);
    }
    buttons_[0]->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);

    clsProCommFun settings(context_.registry);
    fieldBoxes_[0]->setText(QString::fromStdString(settings.SmtpIp()));
    fieldBoxes_[1]->setText(QString::fromStdString(settings.AdminMail()));
    fieldBoxes_[2]->setText(QString::fromStdString(settings.SmtpPort()));
    if (fieldBoxes_[2]->text().isEmpty()) fieldBoxes_[2]->setText("25");
}

bool frmSystem::fieldsPass() {
    const clsGlobFun check(context_);
    const ControlText server(fieldBoxes_[0]), port(fieldBoxes_[2]), mail(fieldBoxes_[1]);
    try {
        return check.CheckStrFun(&server, clsGlobFun::kFromControl, true, "SMTPｻｰﾊﾞｰIP", 1, 100) == 0 &&
               check.CheckStrFun(&port, clsGlobFun::kFromControl, true, "SMTPﾎﾟｰﾄ番号", 1, 50) == 0 &&
               check.CheckStrFun(&mail, clsGlobFun::kFromControl, true, "ﾒｰﾙｱﾄﾞﾚｽ", 1, 200, check.HalfLetter(), {},
                                 "@") == 0;
    } catch (const std::exception&) {
        return false;
    }
}

void frmSystem::okOrCancel(int index) {
    if (index == 1) {
        reject();
        return;
    }
    if (!fieldsPass()) return;
    try {
        clsProCommFun settings(context_.registry);
        settings.SmtpIp(fieldBoxes_[0]->text().toStdString());
        settings.AdminMail(fieldBoxes_[1]->text().toStdString());
        settings.SmtpPort(fieldBoxes_[2]->text().toStdString());
    } catch (const std::exception& error) {
        showCommandError(context_.messages, error);
        return;
    }
    accept();
}

}  // namespace tolvar::console
