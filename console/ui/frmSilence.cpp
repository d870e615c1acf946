/*
 * Builds the silence dialog: a minute box bounded by the channel's maximum and starting at 60, a
 * reason line bounded by kMaxReasonLength, a note naming the application, and an OK/cancel row;
 * callers read minutes() and reason() once exec returns.
 */
#include "console/ui/frmSilence.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "channel/message.h"
#include "console/ui/ok_cancel_row.h"

namespace tolvar::console {

frmSilence::frmSilence(const std::string& application, QWidget* parent) : QDialog(parent) {
    setObjectName("frmSilence");
    setWindowTitle("保守");
    minutesBox_ = new QSpinBox(this);
    minutesBox_->setObjectName(kMinutesBox);
    minutesBox_->setRange(0, channel::kMaxSilenceMinutes);
    minutesBox_->setValue(60);
    minutesBox_->setSuffix(" 分");
    // The special text replaces the display only at the minimum, 0, which the header gives as
    // ending a silence under way.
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

    // OK accepts and cancel rejects, and OK is the default, so Enter accepts.
    const OkCancelRow buttons = makeOkCancelRow(this, kOkButton, kCancelButton, [this](bool ok) { ok ? accept() : reject(); });
    buttons.ok->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addLayout(buttons.layout);
}

}  // namespace tolvar::console
