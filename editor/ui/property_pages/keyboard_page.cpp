/*
 * Edits the editor control's key bindings through a working table of AccelEntry values. load
 * copies the control's accelerator list into table_, assign, removeKey and reset change only
 * table_, and apply writes it back. The category combo fills the command list, and the current
 * command fills the list of its keys. KeyCaptureField turns the next key press into an AccelEntry,
 * and showCaptured looks that entry up in table_. Each row of the key list holds an index into
 * table_, so every change to table_ is followed by showCommand.
 */
#include "editor/ui/property_pages/keyboard_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/ui/Edit.h"
#include "editor/ui/key_codes.h"
#include "editor/ui/property_pages/command_names.h"

namespace tolvar::quillo {

namespace {

// Keys that only act as modifiers, and keys Qt cannot identify, are never taken as the key of a
// combination.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_unknown;
}

// Two entries name the same combination when both the key code and the flag bits match; the bound
// command is not compared.
bool sameKey(const AccelEntry& a, const AccelEntry& b) { return a.key == b.key && a.flags == b.flags; }

}  // namespace

// ---------------------------------------------------------------- key capture

KeyCaptureField::KeyCaptureField(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

// Handles key events before QLineEdit and QWidget see them, so Tab and other navigation keys are
// captured instead of moving focus. Example: Ctrl+Shift+S gives flags kVirtualKey|kShift|kCtrl,
// the virtual key of S and command 0.
bool KeyCaptureField::event(QEvent* event) {
    // Accepting the shortcut override makes the press arrive here as a KeyPress instead of firing
    // an application shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return QLineEdit::event(event);
    auto* press = static_cast<QKeyEvent*>(event);
    int key = press->key();
    Qt::KeyboardModifiers modifiers = press->modifiers();
    // Only an F10 without Shift, Ctrl or Alt moves focus; with any of them it is captured like any
    // other key.
    if (key == Qt::Key_F10 && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        focusNextChild();
        return true;
    }
    // Qt reports Shift+Tab as Backtab, so it is turned back into Tab plus Shift to store the
    // combination by its physical key.
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    const auto vk = isModifierKey(key) ? std::nullopt : virtualKeyOf(key);
    // A bare modifier, or a key with no virtual key, is swallowed and leaves the previous capture
    // and its text unchanged.
    if (!vk) return true;
    std::uint8_t flags = accel_flag::kVirtualKey;
    // Meta has no flag here, so it is dropped from the combination.
    if (modifiers & Qt::ShiftModifier) flags |= accel_flag::kShift;
    if (modifiers & Qt::ControlModifier) flags |= accel_flag::kCtrl;
    if (modifiers & Qt::AltModifier) flags |= accel_flag::kAlt;
    key_ = AccelEntry{flags, *vk, 0};
    setText(keyName(*key_));
    emit keyCaptured();
    return true;
}

// ---------------------------------------------------------------- the page

KeyboardPage::KeyboardPage(Edit& edit, QWidget* parent) : PropertyPage(edit, QStringLiteral("キーボード"), parent) {
    auto* grid = new QGridLayout(this);
    auto label = [](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text);
        l->setBuddy(buddy);
        return l;
    };
    categories_ = new QComboBox;
    categories_->setObjectName(QStringLiteral("categories"));
    for (const CommandCategory& category : commandCategories()) categories_->addItem(category.name);
    commands_ = new QListWidget;
    commands_->setObjectName(QStringLiteral("commands"));
    capture_ = new KeyCaptureField;
    capture_->setObjectName(QStringLiteral("newKey"));
    assigned_ = new QLabel;
    assigned_->setObjectName(QStringLiteral("assignedTo"));
    keys_ = new QListWidget;
    keys_->setObjectName(QStringLiteral("currentKeys"));
    auto* assignButton = new QPushButton(QStringLiteral("割り当て(&L)"));
    assignButton->setObjectName(QStringLiteral("assignButton"));
    auto* removeButton = new QPushButton(QStringLiteral("削除(&D)"));
    removeButton->setObjectName(QStringLiteral("removeButton"));
    auto* resetButton = new QPushButton(QStringLiteral("リセット(&R)"));
    resetButton->setObjectName(QStringLiteral("resetButton"));
    auto* about = new QGroupBox(QStringLiteral("説明"));
    description_ = new QLabel;
    description_->setObjectName(QStringLiteral("description"));
    description_->setWordWrap(true);
    (new QVBoxLayout(about))->addWidget(description_);

    auto* left = new QVBoxLayout;
    left->addWidget(label(QStringLiteral("分類(&C):"), categories_));
    left->addWidget(categories_);
    left->addWidget(label(QStringLiteral("コマンド(&O):"), commands_));
    left->addWidget(commands_, 1);
    auto* middle = new QVBoxLayout;
    middle->addWidget(label(QStringLiteral("現在のキー(&U):"), keys_));
    middle->addWidget(keys_, 1);
    middle->addWidget(label(QStringLiteral("追加するショートカット キー(&N):"), capture_));
    middle->addWidget(capture_);
    middle->addWidget(new QLabel(QStringLiteral("[F10] を押すと、他のコントロールに移動します。")));
    auto* assignedRow = new QHBoxLayout;
    assignedRow->addWidget(new QLabel(QStringLiteral("現在の割り当て:")));
    assignedRow->addWidget(assigned_, 1);
    middle->addLayout(assignedRow);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(assignButton);
    buttons->addWidget(removeButton);
    buttons->addWidget(resetButton);
    buttons->addStretch();
    grid->addLayout(left, 0, 0);
    grid->addLayout(middle, 0, 1);
    grid->addLayout(buttons, 0, 2);
    grid->addWidget(about, 1, 0, 1, 3);

    // Signals are connected only after the combo is filled, so adding the categories does not run
    // showCategory; load at the end does the first fill.
    connect(categories_, &QComboBox::currentIndexChanged, this, [this] { showCategory(); });
    connect(commands_, &QListWidget::currentRowChanged, this, [this] { showCommand(); });
    connect(capture_, &KeyCaptureField::keyCaptured, this, [this] { showCaptured(); });
    connect(assignButton, &QPushButton::clicked, this, [this] { assign(); });
    connect(removeButton, &QPushButton::clicked, this, [this] { removeKey(); });
    connect(resetButton, &QPushButton::clicked, this, &KeyboardPage::reset);
    load();
}

// Rebuilds table_ from the control, narrowing each field to the AccelEntry widths, and then
// refreshes the whole page through showCategory.
void KeyboardPage::load() {
    table_.clear();
    for (const AccelItem& item : edit_.AccelList()) {
        table_.push_back({static_cast<std::uint8_t>(item.Flags), static_cast<std::uint16_t>(item.Key),
                          static_cast<std::uint16_t>(item.Command)});
    }
    showCategory();
}

// Converts table_ back into the control's list in table order; no binding reaches the control
// before this call.
void KeyboardPage::apply() {
    quillo::AccelList list;
    for (const AccelEntry& entry : table_) {
        list.Add({static_cast<short>(entry.flags), static_cast<short>(entry.key), static_cast<short>(entry.command)});
    }
    edit_.setAccelList(list);
}

// Puts the default bindings into table_ only, and the control keeps its own until apply. The
// captured key stays, so showCaptured recomputes which command now owns it.
void KeyboardPage::reset() {
    table_ = defaultKeyboard();
    showCommand();
    showCaptured();
}

int KeyboardPage::currentCommand() const {
    const QListWidgetItem* item = commands_->currentItem();
    // Commands are identified by the number kept in each row's UserRole. The value 0 means no
    // current row, and assign refuses it.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void KeyboardPage::showCategory() {
    const auto categories = commandCategories();
    // A negative index (no category selected) falls back to the first category.
    const int index = std::max(0, categories_->currentIndex());
    commands_->clear();
    for (int command : categories[static_cast<std::size_t>(index)].commands) {
        auto* item = new QListWidgetItem(commandName(command), commands_);
        item->setData(Qt::UserRole, command);
    }
    // Selecting row 0 need not emit currentRowChanged, so showCommand is called directly to
    // refresh the keys in every case.
    commands_->setCurrentRow(0);
    showCommand();
}

void KeyboardPage::showCommand() {
    const int command = currentCommand();
    keys_->clear();
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (table_[i].command != command) continue;
        auto* item = new QListWidgetItem(keyName(table_[i]), keys_);
        // Each key row keeps its position in table_, which removeKey erases. These positions stay
        // valid because every edit of table_ rebuilds this list.
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
    if (keys_->count() > 0) keys_->setCurrentRow(0);
    description_->setText(commandDescription(command));
}

void KeyboardPage::showCaptured() {
    const auto& key = capture_->key();
    if (!key) {
        assigned_->clear();
        return;
    }
    // Shows the command of the first entry with the same combination, or the undefined marker when
    // no entry has it.
    const auto bound = std::find_if(table_.begin(), table_.end(), [&](const AccelEntry& e) { return sameKey(e, *key); });
    assigned_->setText(bound == table_.end() ? QStringLiteral("[未定義]") : commandName(bound->command));
}

// A key runs one command: binding it takes it from any other command.
void KeyboardPage::assign() {
    const auto& key = capture_->key();
    const int command = currentCommand();
    // Both a captured key and a current command are needed.
    if (!key || command == 0) return;
    // Example: Ctrl+S is bound to command A and is assigned to B. The erase drops A's entry and
    // the push adds B's at the end, so A loses the key and the assigned label then shows B.
    std::erase_if(table_, [&](const AccelEntry& e) { return sameKey(e, *key); });
    table_.push_back({key->flags, key->key, static_cast<std::uint16_t>(command)});
    showCommand();
    showCaptured();
}

void KeyboardPage::removeKey() {
    const QListWidgetItem* item = keys_->currentItem();
    if (!item) return;
    // The row's stored index picks the exact entry, even when the command has several keys.
    table_.erase(table_.begin() + item->data(Qt::UserRole).toInt());
    showCommand();
    showCaptured();
}

}  // namespace tolvar::quillo
