#include "console/ui/frmMessage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "console/core/message_box.h"
#include "console/core/notification_settings.h"
#include "console/core/settings_values.h"

namespace tolvar::console {

namespace {

// Mail texts are kept with CR LF; the edit box shows plain line ends.
QString forDisplay(const std::string& text) { return QString::fromStdString(text).replace("\r\n", "\n"); }
std::string forStore(const QString& text) { return QString(text).replace("\n", "\r\n").toStdString(); }

}  // namespace

frmMessage::frmMessage(QWidget* parent) : QDialog(parent) {
    setObjectName("frmMessage");
    setWindowTitle("通知設定");

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName("Frame1");
    Check1 = new QCheckBox("ログ内容を追加", Frame1);
    Check1->setObjectName("Check1");
    Label2 = new QLabel("送信ログ", Frame1);
    Label2->setObjectName("Label2");
    MaskEdBox1 = new QLineEdit("50", Frame1);
    MaskEdBox1->setObjectName("MaskEdBox1");
    MaskEdBox1->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), MaskEdBox1));
    MaskEdBox1->setMaximumWidth(80);
    Label3 = new QLabel("行", Frame1);
    Label3->setObjectName("Label3");
    auto* logRow = new QHBoxLayout(Frame1);
    logRow->addWidget(Check1);
    logRow->addSpacing(20);
    logRow->addWidget(Label2);
    logRow->addWidget(MaskEdBox1);
    logRow->addWidget(Label3);
    logRow->addStretch();
    connect(Check1, &QCheckBox::toggled, this, &frmMessage::Check1_Click);

    Text1_0 = new QLineEdit(this);
    Text1_0->setObjectName("Text1_0");
    Text1_1 = new QPlainTextEdit(this);
    Text1_1->setObjectName("Text1_1");
    auto* texts = new QFormLayout;
    texts->addRow("件名:", Text1_0);
    texts->addRow("本文:", Text1_1);

    cltSelMin1 = new cltSelMin(this);
    cltSelMin1->setObjectName("cltSelMin1");
    cltSelMin1->setCaption("通知間隔");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const char* captions[2] = {"OK", "キャンセル"};
    for (int i = 0; i < 2; ++i) {
        Command4[i] = new QPushButton(captions[i], this);
        Command4[i]->setObjectName(QString("Command4_%1").arg(i));
        connect(Command4[i], &QPushButton::clicked, this, [this, i] { Command4_Click(i); });
        buttons->addWidget(Command4[i]);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(texts);
    layout->addWidget(cltSelMin1);
    layout->addLayout(buttons);
    resize(480, 360);
    Check1_Click();
}

void frmMessage::SetData(const tolvar::xml::ElementRef& element, int kind) {
    target_ = element;
    working_ = tolvar::xml::TarnXmlElement::Create();
    working_->SetValue(element->value());

    const NotificationSettings settings = ReadNotification(working_);
    Check1->setChecked(settings.logEnabled);
    MaskEdBox1->setText(QString::fromStdString(settings.maxLine));
    setWindowTitle(QString::fromStdString(childText(working_, {"Name"})));
    Text1_0->setText(QString::fromStdString(settings.subject));
    Text1_1->setPlainText(forDisplay(settings.body));
    if (kind == 2) Frame1->hide();
    if (kind == 1 || kind == 2) cltSelMin1->hide();
    if (kind == 3) cltSelMin1->setValue(settings.interval);
    Check1_Click();
}

void frmMessage::Check1_Click() {
    const bool on = Check1->isChecked();
    Label2->setEnabled(on);
    MaskEdBox1->setEnabled(on);
    Label3->setEnabled(on);
}

void frmMessage::Command4_Click(int index) {
    if (index == 1) {
        reject();
        return;
    }
    NotificationSettings settings;
    settings.logEnabled = Check1->isChecked();
    settings.maxLine = MaskEdBox1->text().toStdString();
    if (!LogLineCountAccepted(settings.logEnabled, settings.maxLine)) {
        messageBox().show("ログ内容を追加する場合、ログ行数は１行以上設定してください。", MsgButtons::OK,
                          MsgIcon::Critical);
        return;
    }
    saveFlag_ = true;
    settings.subject = Text1_0->text().toStdString();
    settings.body = forStore(Text1_1->toPlainText());
    settings.interval = cltSelMin1->Value();
    WriteNotification(working_, settings);
    target_->SetValue(working_->value());
    accept();
}

}  // namespace tolvar::console
