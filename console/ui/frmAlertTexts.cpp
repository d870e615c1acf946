/*
 * Edits the alert texts beyond the three kinds of calls, one kind at a time, in a dialog that
 * holds two copies: texts_, which Texts() returns, and edited_, which collects changes. Switching
 * kinds first stores the shown subject and body into edited_ and then loads the new kind. OK
 * stores the shown kind, the name-in-subject flag, copies edited_ into texts_ and sets the save
 * flag; cancel leaves texts_ as given.
 */
#include "console/ui/frmAlertTexts.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "console/ui/mail_text.h"
#include "console/ui/ok_cancel_row.h"

namespace tolvar::console {

using settings::AlertKind;

frmAlertTexts::frmAlertTexts(const settings::AlertTexts& texts, QWidget* parent)
    : QDialog(parent), texts_(texts), edited_(texts) {
    setObjectName("frmAlertTexts");
    setWindowTitle("その他の通知");

    kindBox_ = new QComboBox(this);
    kindBox_->setObjectName(kKindBox);
    for (const AlertKind kind : settings::kAlertKinds) {
        // The no-response and after-restart texts are edited where they always were.
        if (!settings::storedCallOf(kind))
            kindBox_->addItem(settings::alertCaption(kind), static_cast<int>(kind));
    }
    subjectBox_ = new QLineEdit(this);
    subjectBox_->setObjectName(kSubjectBox);
    bodyBox_ = new QPlainTextEdit(this);
    bodyBox_->setObjectName(kBodyBox);
    auto* defaultButton = new QPushButton("既定の文に戻す", this);
    defaultButton->setObjectName(kDefaultButton);
    defaultButton->setAutoDefault(false);
    // Replaces only the boxes; edited_ takes the default when keepShown runs on a switch or on OK,
    // so cancel still discards it.
    connect(defaultButton, &QPushButton::clicked, this, [this] {
        const settings::AlertText text = settings::defaultAlertText(shownKind());
        subjectBox_->setText(QString::fromStdString(text.subject));
        bodyBox_->setPlainText(mailTextForDisplay(text.body));
    });
    nameInSubjectBox_ = new QCheckBox("件名にｱﾌﾟﾘｹｰｼｮﾝ名とﾏｼﾝ名を付ける (すべての通知)", this);
    nameInSubjectBox_->setObjectName(kNameInSubjectBox);
    nameInSubjectBox_->setChecked(texts.nameInSubject);

    auto* form = new QFormLayout;
    form->addRow("通知:", kindBox_);
    form->addRow("件名:", subjectBox_);
    form->addRow("本文:", bodyBox_);
    // The row's callback gets true for OK and false for cancel.
    const OkCancelRow buttons = makeOkCancelRow(this, kOkButton, kCancelButton, [this](bool ok) {
        if (!ok) {
            reject();
            return;
        }
        // Without this the kind on screen would keep its old text, as edits reach edited_ only on
        // a switch.
        keepShown();
        edited_.nameInSubject = nameInSubjectBox_->isChecked();
        texts_ = edited_;
        saveFlag_ = true;
        accept();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(defaultButton, 0, Qt::AlignLeft);
    layout->addWidget(nameInSubjectBox_);
    layout->addLayout(buttons.layout);
    resize(520, 380);

    // Connected after the list is filled; showKind(0) then runs with shown_ still -1, so nothing
    // is stored from the empty boxes.
    connect(kindBox_, &QComboBox::currentIndexChanged, this, &frmAlertTexts::showKind);
    showKind(0);
}

// Reads the item data at shown_, not at the list's current index, so during a switch it still
// names the kind being left.
AlertKind frmAlertTexts::shownKind() const { return static_cast<AlertKind>(kindBox_->itemData(shown_).toInt()); }

void frmAlertTexts::keepShown() {
    // Negative only before the first showKind.
    if (shown_ < 0) return;
    // The body goes through mailTextForStore, the form kept in settings; mailTextForDisplay gives
    // the form shown in the box.
    edited_.set(shownKind(), {subjectBox_->text().toStdString(), mailTextForStore(bodyBox_->toPlainText())});
}

void frmAlertTexts::showKind(int index) {
    keepShown();
    shown_ = index;
    const settings::AlertText text = edited_.text(shownKind());
    subjectBox_->setText(QString::fromStdString(text.subject));
    bodyBox_->setPlainText(mailTextForDisplay(text.body));
}

}  // namespace tolvar::console
