/*
 * Builds the editor's find, replace, go-to-line and half/full width conversion dialogs and passes
 * each button press on to methods of the owning Edit. Each dialog is parented to the Edit, frees
 * itself when closed, and holds only its widget pointers and a reference to the Edit. The find and
 * replace dialogs fill their editable combo boxes from a SearchHistory snapshot. After each search
 * they reload the lists from the core's current history, so new entries appear while the dialog
 * stays open. The jump and conversion dialogs override accept to hand their values to the Edit
 * before closing.
 */
#include "editor/ui/edit_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editor/core/text_search.h"
#include "editor/ui/Edit.h"
#include "editor/ui/cp932_qstring.h"
#include "editor/core/width_convert.h"

namespace tolvar::quillo {

namespace {

// Makes an editable combo box listing the history entries converted from CP932. NoInsert keeps
// Enter from adding the typed text to the list, so the list only ever changes through refillBox.
// The edit field shows start, not the first entry, so an empty start leaves the field blank even
// when there is history.
QComboBox* historyBox(const std::vector<std::string>& entries, const QString& start, const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& entry : entries) box->addItem(fromCp932(entry));
    box->setEditText(start);
    return box;
}

// Auto-default is off so a button that merely has focus does not take over Enter; only a button
// given setDefault(true) responds to it.
QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// The typed text is saved before clear(), which also empties the edit field, and is put back
// afterwards so a reload never loses what the user has typed.
void refillBox(QComboBox* box, const std::vector<std::string>& entries) {
    const QString text = box->currentText();
    box->clear();
    for (const std::string& entry : entries) box->addItem(fromCp932(entry));
    box->setEditText(text);
}

}  // namespace

// ---------------------------------------------------------------- 検索

FindDialog::FindDialog(Edit& edit, const SearchHistory& history, const QString& start)
    : QDialog(&edit), edit_(edit) {
    // The dialog is deleted when it closes, so nothing may use a pointer to it after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("検索"));
    // The search field starts with the caller's start text rather than the newest history entry.
    text_ = historyBox(history.find, start, "findText");
    case_ = new QCheckBox(QStringLiteral("大文字と小文字を区別する(&C)"));
    case_->setObjectName("caseSensitive");
    case_->setChecked(history.caseSensitive);
    auto* up = button(QStringLiteral("上を検索(&U)"), "searchUp");
    auto* down = button(QStringLiteral("下を検索(&D)"), "searchDown");
    // Enter searches downward.
    down->setDefault(true);
    auto* cancel = button(QStringLiteral("キャンセル"), "cancel");
    auto* label = new QLabel(QStringLiteral("検索する文字列(&F):"));
    // The buddy makes the &F mnemonic move focus into the search box.
    label->setBuddy(text_);
    auto* form = new QVBoxLayout;
    form->addWidget(label);
    form->addWidget(text_);
    form->addWidget(case_);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(up);
    buttons->addWidget(down);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Both direction buttons share search() and differ only in the direction flag.
    connect(up, &QPushButton::clicked, this, [this] { search(false); });
    connect(down, &QPushButton::clicked, this, [this] { search(true); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void FindDialog::search(bool down) {
    // An empty search string does nothing, and the history lists are not reloaded.
    if (text_->currentText().isEmpty()) return;
    edit_.findFromDialog(text_->currentText(), case_->isChecked(), down);
    // Reloads from the core's live history rather than the snapshot passed to the constructor, so
    // a term recorded by findFromDialog shows up in the list at once.
    refillBox(text_, edit_.core().history().find);
}

// ---------------------------------------------------------------- 置換

ReplaceDialog::ReplaceDialog(Edit& edit, const SearchHistory& history, const QString& start)
    : QDialog(&edit), edit_(edit) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("置換"));
    text_ = historyBox(history.find, start, "findText");
    // Unlike the search field, the replacement field starts with the newest replacement in
    // history, or stays empty when there is none.
    replacement_ = historyBox(history.replace, history.replace.empty() ? QString() : fromCp932(history.replace.front()),
                              "replaceText");
    case_ = new QCheckBox(QStringLiteral("大文字と小文字を区別する(&C)"));
    case_->setObjectName("caseSensitive");
    case_->setChecked(history.caseSensitive);
    auto* next = button(QStringLiteral("次を検索(&D)"), "findNext");
    // Enter runs find-next.
    next->setDefault(true);
    auto* one = button(QStringLiteral("置換(&R)"), "replace");
    auto* all = button(QStringLiteral("すべて置換(&A)"), "replaceAll");
    auto* cancel = button(QStringLiteral("キャンセル"), "cancel");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("検索する文字列(&F):"), text_);
    form->addRow(QStringLiteral("置換後の文字列(&P):"), replacement_);
    form->addRow(case_);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {next, one, all, cancel}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(next, &QPushButton::clicked, this, &ReplaceDialog::findNext);
    connect(one, &QPushButton::clicked, this, &ReplaceDialog::replaceOne);
    connect(all, &QPushButton::clicked, this, &ReplaceDialog::replaceAll);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ReplaceDialog::refill() {
    // The history is copied once, and both boxes are refilled from that one copy.
    const SearchHistory history = edit_.core().history();
    refillBox(text_, history.find);
    refillBox(replacement_, history.replace);
}

// Find-next in this dialog always searches downward; it has no upward search.
void ReplaceDialog::findNext() {
    if (text_->currentText().isEmpty()) return;
    edit_.findFromDialog(text_->currentText(), case_->isChecked(), true);
    refill();
}

// Only the search text must be non-empty; an empty replacement text is passed through as it is.
// The dialog stays open and its lists are refreshed.
void ReplaceDialog::replaceOne() {
    if (text_->currentText().isEmpty()) return;
    edit_.replaceFromDialog(text_->currentText(), replacement_->currentText(), case_->isChecked());
    refill();
}

// Replace-all closes the dialog afterwards instead of refreshing the lists. Because of
// WA_DeleteOnClose, close() also frees the dialog.
void ReplaceDialog::replaceAll() {
    if (text_->currentText().isEmpty()) return;
    edit_.replaceAllFromDialog(text_->currentText(), replacement_->currentText(), case_->isChecked());
    close();
}

// ---------------------------------------------------------------- ジャンプ

JumpDialog::JumpDialog(Edit& edit, long line) : QDialog(&edit), edit_(edit) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ジャンプ"));
    // The field is prefilled with the line number the caller passes in.
    number_ = new QLineEdit(QString::number(line));
    number_->setObjectName("lineNumber");
    // The validator accepts only integers from 0 to INT32_MAX. It is parented to the field, so it
    // is freed with it.
    number_->setValidator(new QIntValidator(0, INT32_MAX, number_));
    logical_ = new QCheckBox(QStringLiteral("論理行(&L)"));
    logical_->setObjectName("logical");
    // Logical lines are checked each time the dialog opens; the choice is not remembered.
    logical_->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("行番号(&N):"), number_);
    form->addRow(logical_);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &JumpDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void JumpDialog::accept() {
    edit_.jumpToLine(number_->text().toLong(), logical_->isChecked());
    QDialog::accept();
}

// ---------------------------------------------------------------- 半角/全角変換

ConvertDialog::ConvertDialog(Edit& edit, bool hasSelection) : QDialog(&edit), edit_(edit) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("半角/全角変換"));
    // The dialog opens with the last choice the Edit saved through setConvertChoice.
    const Edit::ConvertChoice& choice = edit.convertChoice();
    // Index i of these six labels matches bit i of classMask and checkbox classes_[i].
    const QString names[6] = {QStringLiteral("カタカナ(&K)"), QStringLiteral("カナ記号(&M)"),
                              QStringLiteral("ひらがな(&H)"), QStringLiteral("英数字(&N)"),
                              QStringLiteral("英数記号(&R)"), QStringLiteral("空白(&P)")};
    auto* target = new QGroupBox(QStringLiteral("対象"));
    auto* targetLayout = new QVBoxLayout(target);
    for (int i = 0; i < 6; ++i) {
        classes_[i] = new QCheckBox(names[i]);
        classes_[i]->setObjectName(QStringLiteral("class%1").arg(i));
        // For example, classMask 0b000101 checks boxes 0 and 2 and leaves the rest unchecked.
        classes_[i]->setChecked(choice.classMask & (1 << i));
        targetLayout->addWidget(classes_[i]);
    }
    auto* action = new QGroupBox(QStringLiteral("動作"));
    auto* actionLayout = new QVBoxLayout(action);
    toFull_ = new QRadioButton(QStringLiteral("全角に変換(&C)"));
    toFull_->setObjectName("toFull");
    toHalf_ = new QRadioButton(QStringLiteral("半角に変換(&S)"));
    toHalf_->setObjectName("toHalf");
    (choice.toFull ? toFull_ : toHalf_)->setChecked(true);
    actionLayout->addWidget(toFull_);
    actionLayout->addWidget(toHalf_);
    auto* range = new QGroupBox(QStringLiteral("範囲"));
    auto* rangeLayout = new QVBoxLayout(range);
    whole_ = new QRadioButton(QStringLiteral("文章全部(&A)"));
    whole_->setObjectName("wholeText");
    selection_ = new QRadioButton(QStringLiteral("選択範囲のみ(&L)"));
    selection_->setObjectName("selectionOnly");
    // The selection choice is disabled without a selection. The range is not restored from the
    // saved choice: it is the selection whenever there is one, and the whole text otherwise.
    selection_->setEnabled(hasSelection);
    (hasSelection ? selection_ : whole_)->setChecked(true);
    rangeLayout->addWidget(whole_);
    rangeLayout->addWidget(selection_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(target);
    auto* column = new QVBoxLayout;
    column->addWidget(action);
    column->addWidget(range);
    row->addLayout(column);
    layout->addLayout(row);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConvertDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ConvertDialog::accept() {
    // The mask is rebuilt from the boxes, so checking only boxes 1 and 3 gives 2 | 8 = 10.
    Edit::ConvertChoice choice;
    choice.classMask = 0;
    for (int i = 0; i < 6; ++i) {
        if (classes_[i]->isChecked()) choice.classMask |= 1 << i;
    }
    choice.toFull = toFull_->isChecked();
    choice.wholeText = whole_->isChecked();
    // The choice is saved first, so the next ConvertDialog opens with these settings.
    edit_.setConvertChoice(choice);
    QDialog::accept();
    // The conversion takes its arguments from the local choice, so it reads nothing from the
    // dialog's widgets once the dialog has been accepted.
    edit_.runConversion(choice.toFull, choice.classMask, choice.wholeText);
}

}  // namespace tolvar::quillo
