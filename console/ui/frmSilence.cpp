#include "console/ui/frmSilence.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "channel/message.h"

namespace tolvar::console {

frmSilence::frmSilence(const std::string& application, QWidget* parent) : QDialog(parent) {
    setObjectName("frmSilence");
    setWindowTitle("保守");
    minutesBox_ = new QSpinBox(this);
    minutesBox_->setObjectName(kMinutesBox);
    minutesBox_->setRange(0, channel::kMaxSilenceMinutes);
    minutesBox_->setValue(60);
    minutesBox_->setSuffix(" 分");
    minutesBox_->setSpecialValueText("保守を終える");
    reasonBox_ = new QLineEdit(this);
    reasonBox_->setObjectName(kReasonBox);
    reasonBox_->setMaxLength(kMaxReasonLength);
    reasonBox_->setPlaceholderText("例: Web ｻｰﾊﾞの更新");

    auto* form = new QFormLayout;
    form->addRow("時間", minutesBox_);
    form->addRow("理由", reasonBox_);
    auto* note = new QLabel(QString::fromStdString(application) +
                            " の監視は続けますが、その間ﾒｰﾙと Webhook を送らず、再起動もしません。\n"
                            "終わったときにまだ応答がなければ、そのとき通知します。",
                            this);
    note->setWordWrap(true);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(kOkButton);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton("キャンセル", this);
    cancel->setObjectName(kCancelButton);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

}  // namespace tolvar::console
