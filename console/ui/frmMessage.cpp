/*
 * Builds the dialog that edits one notification kind and returns the result through Settings().
 * SetData copies the given settings into the controls and hides the parts that the kind does not
 * use. Both the OK and cancel buttons go through okOrCancel. On OK it rebuilds the settings from
 * the controls and refuses a line count that LogLineCountAccepted rejects; only after that does it
 * set the save flag and accept. The log checkbox drives enableLogLines, which greys out the
 * line-count controls while the log is off.
 */
#include "console/ui/frmMessage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "console/core/message_box.h"
#include "console/core/settings_model.h"
#include "console/ui/mail_text.h"
#include "console/ui/ok_cancel_row.h"

namespace tolvar::console {

frmMessage::frmMessage(MessageBox& messages, QWidget* parent) : QDialog(parent), messages_(messages) {
    setObjectName("frmMessage");
    setWindowTitle("通知設定");

    logFrame_ = new QGroupBox(this);
    logFrame_->setObjectName(kLogFrame);
    addLogBox_ = new QCheckBox("ログ内容を追加", logFrame_);
    addLogBox_->setObjectName(kAddLogBox);
    logLabel_ = new QLabel("送信ログ", logFrame_);
    logLabel_->setObjectName(kLogLabel);
    lineCountBox_ = new QLineEdit("50", logFrame_);
    lineCountBox_->setObjectName(kLineCountBox);
    // Only digits can be typed, up to five of them, and an empty box passes this validator;
    // whether the count is usable is judged only at OK, by LogLineCountAccepted.
    lineCountBox_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), lineCountBox_));
    lineCountBox_->setMaximumWidth(80);
    linesLabel_ = new QLabel("行", logFrame_);
    linesLabel_->setObjectName(kLinesLabel);
    auto* logRow = new QHBoxLayout(logFrame_);
    logRow->addWidget(addLogBox_);
    logRow->addSpacing(20);
    logRow->addWidget(logLabel_);
    logRow->addWidget(lineCountBox_);
    logRow->addWidget(linesLabel_);
    logRow->addStretch();
    connect(addLogBox_, &QCheckBox::toggled, this, &frmMessage::enableLogLines);

    subjectBox_ = new QLineEdit(this);
    subjectBox_->setObjectName(kSubjectBox);
    bodyBox_ = new QPlainTextEdit(this);
    bodyBox_->setObjectName(kBodyBox);
    auto* texts = new QFormLayout;
    texts->addRow("件名:", subjectBox_);
    texts->addRow("本文:", bodyBox_);

    intervalSelector_ = new cltSelMin(this);
    intervalSelector_->setObjectName(kIntervalSelector);
    intervalSelector_->setCaption("通知間隔");

    // The row reports true for OK and false for cancel, which become indexes 0 and 1 of okOrCancel
    // and of buttons_.
    const OkCancelRow buttons = makeOkCancelRow(this, kOkButton, kCancelButton, [this](bool ok) { okOrCancel(ok ? 0 : 1); });
    buttons_[0] = buttons.ok;
    buttons_[1] = buttons.cancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logFrame_);
    layout->addLayout(texts);
    layout->addWidget(intervalSelector_);
    layout->addLayout(buttons.layout);
    resize(480, 360);
    // A new checkbox starts unchecked, and toggled fires only on a change, so the line controls
    // get their disabled state here.
    enableLogLines();
}

void frmMessage::SetData(const NotificationSettings& settings, int kind) {
    settings_ = settings;
    addLogBox_->setChecked(settings.logEnabled);
    lineCountBox_->setText(QString::fromStdString(settings.maxLine));
    setWindowTitle(QString::fromStdString(settings.name));
    subjectBox_->setText(QString::fromStdString(settings.subject));
    bodyBox_->setPlainText(mailTextForDisplay(settings.body));
    // Kind 2 hides both the log frame and the interval, and kind 1 hides only the interval. Kind 3
    // keeps both and loads the interval; any other kind shows everything and leaves the interval
    // untouched.
    if (kind == 2) logFrame_->hide();
    if (kind == 1 || kind == 2) intervalSelector_->hide();
    if (kind == 3) intervalSelector_->setValue(settings.interval);
    // setChecked emits toggled only when the state actually changes, so the line controls are set
    // again here in case the box kept its state.
    enableLogLines();
}

void frmMessage::enableLogLines() {
    const bool on = addLogBox_->isChecked();
    logLabel_->setEnabled(on);
    lineCountBox_->setEnabled(on);
    linesLabel_->setEnabled(on);
}

void frmMessage::okOrCancel(int index) {
    if (index == 1) {
        reject();
        return;
    }
    // Starts from the settings given to SetData, so fields the dialog does not edit, such as name,
    // pass through unchanged.
    NotificationSettings settings = settings_;
    settings.logEnabled = addLogBox_->isChecked();
    settings.maxLine = lineCountBox_->text().toStdString();
    // On a refused count the dialog stays open, and saveFlag_ and settings_ keep their earlier
    // values.
    if (!LogLineCountAccepted(settings.logEnabled, settings.maxLine)) {
        messages_.show("ログ内容を追加する場合、ログ行数は１行以上設定してください。", MsgButtons::OK,
                       MsgIcon::Critical);
        return;
    }
    saveFlag_ = true;
    settings.subject = subjectBox_->text().toStdString();
    settings.body = mailTextForStore(bodyBox_->toPlainText());
    // This is read even for kinds 1 and 2, where the selector is hidden; it then holds whatever it
    // held before.
    settings.interval = intervalSelector_->Value();
    settings_ = std::move(settings);
    accept();
}

}  // namespace tolvar::console
