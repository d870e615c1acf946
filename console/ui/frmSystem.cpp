#include "console/ui/frmSystem.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "console/core/clsGlobFun.h"
#include "console/core/clsProCommFun.h"
#include "console/core/message_box.h"
#include "console/ui/ControlText.h"
#include "console/core/console_errors.h"

namespace tolvar::console {

frmSystem::frmSystem(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSystem");
    setWindowTitle("ﾒｰﾙｻｰﾊﾞｰ設定");
    auto* frame = new QGroupBox("ﾒｰﾙ送信の設定", this);
    frame->setObjectName("Frame1");
    auto* form = new QFormLayout(frame);
    const char* labels[3] = {"SMTPｻｰﾊﾞｰIP", "送信者ﾒｰﾙｱﾄﾞﾚｽ", "ﾎﾟｰﾄ番号"};
    for (int i = 0; i < 3; ++i) {
        Text1[i] = new QLineEdit(frame);
        Text1[i]->setObjectName(QString("Text1_%1").arg(i));
        Text1[i]->setMinimumWidth(260);
    }
    form->addRow(labels[0], Text1[0]);
    form->addRow(labels[2], Text1[2]);
    form->addRow(labels[1], Text1[1]);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const char* captions[2] = {"OK", "キャンセル"};
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(captions[i], this);
        Command1[i]->setObjectName(QString("Command1_%1").arg(i));
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
        buttons->addWidget(Command1[i]);
    }
    Command1[0]->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);

    auto& settings = clsProCommFun::instance();
    Text1[0]->setText(QString::fromStdString(settings.SmtpIp()));
    Text1[1]->setText(QString::fromStdString(settings.AdminMail()));
    Text1[2]->setText(QString::fromStdString(settings.SmtpPort()));
    if (Text1[2]->text().isEmpty()) Text1[2]->setText("25");
}

bool frmSystem::fieldsPass() {
    auto& check = clsGlobFun::instance();
    const ControlText server(Text1[0]), port(Text1[2]), mail(Text1[1]);
    try {
        return check.CheckStrFun(&server, clsGlobFun::kFromControl, true, "SMTPｻｰﾊﾞｰIP", 1, 100) == 0 &&
               check.CheckStrFun(&port, clsGlobFun::kFromControl, true, "SMTPﾎﾟｰﾄ番号", 1, 50) == 0 &&
               check.CheckStrFun(&mail, clsGlobFun::kFromControl, true, "ﾒｰﾙｱﾄﾞﾚｽ", 1, 200, check.HalfLetter(), {},
                                 "@") == 0;
    } catch (const std::exception&) {
        return false;
    }
}

void frmSystem::Command1_Click(int index) {
    if (index == 1) {
        reject();
        return;
    }
    if (!fieldsPass()) return;
    try {
        auto& settings = clsProCommFun::instance();
        settings.SmtpIp(Text1[0]->text().toStdString());
        settings.AdminMail(Text1[1]->text().toStdString());
        settings.SmtpPort(Text1[2]->text().toStdString());
    } catch (const std::exception& error) {
        messageBox().show(commandErrorText(errorDescription(error)), MsgButtons::OK, MsgIcon::Critical);
        return;
    }
    accept();
}

}  // namespace tolvar::console
