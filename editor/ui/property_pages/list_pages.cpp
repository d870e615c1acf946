/*
 * Builds the two list-based property pages, each on a shared frame of an enable check box, an
 * editable one-column list and add and remove buttons. FaceWrapPage uses each word's check box as
 * its enabled state. HilitePage keeps a fixed tag row at the top followed by one row per highlight
 * rule, and stores each rule's colour index and four flags as item data under the Role values.
 * Both pages use the list items themselves as the working state: load rebuilds them from the
 * control, and apply reads them back in row order.
 */
#include "editor/ui/property_pages/list_pages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/ui/Edit.h"

namespace tolvar::quillo {

namespace {

// A one-column list whose entries are edited in place with F2; F9 is the
// page's own key.
class WordList : public QTreeWidget {
public:
    WordList(const QString& title, std::function<void(QTreeWidgetItem*)> onF9) : onF9_(std::move(onF9)) {
        setColumnCount(1);
        setHeaderLabels({title});
        setRootIsDecorated(false);
        // EditKeyPressed lets the platform's edit key open the editor, and a double-click does the
        // same. An item still needs the editable flag that addEditable sets.
        setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Only an unmodified F9 with a current item goes to the page; every other key keeps the
        // tree's normal handling.
        if (event->key() == Qt::Key_F9 && event->modifiers() == Qt::NoModifier && currentItem()) {
            onF9_(currentItem());
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }

private:
    std::function<void(QTreeWidgetItem*)> onF9_;
};

// The list with its add and remove buttons and the hint beside them.
struct ListFrame {
    QCheckBox* enable = nullptr;
    WordList* list = nullptr;
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
    // The layout installed on the owner; HilitePage appends its own rows to it after the frame is
    // built.
    QVBoxLayout* page = nullptr;
};

// Installs a new layout on owner, so owner must not already have one. The enable box takes
// enableName as its object name, while the list and buttons get fixed names.
ListFrame buildFrame(QWidget* owner, const QString& enableCaption, const QString& enableName, const QString& title,
                     const QString& hint, std::function<void(QTreeWidgetItem*)> onF9) {
    ListFrame frame;
    frame.page = new QVBoxLayout(owner);
    frame.enable = new QCheckBox(enableCaption);
    frame.enable->setObjectName(enableName);
    frame.page->addWidget(frame.enable);
    auto* row = new QHBoxLayout;
    frame.list = new WordList(title, std::move(onF9));
    frame.list->setObjectName(QStringLiteral("list"));
    row->addWidget(frame.list, 1);
    auto* side = new QVBoxLayout;
    frame.add = new QPushButton(QStringLiteral("追加(&D)"));
    frame.add->setObjectName(QStringLiteral("addButton"));
    frame.remove = new QPushButton(QStringLiteral("削除(&R)"));
    frame.remove->setObjectName(QStringLiteral("removeButton"));
    side->addWidget(frame.add);
    side->addWidget(frame.remove);
    side->addWidget(new QLabel(hint));
    side->addStretch();
    row->addLayout(side);
    frame.page->addLayout(row);
    return frame;
}

// Appends the item as the last top-level row and makes its text editable in place.
QTreeWidgetItem* addEditable(QTreeWidget* list, const QString& text) {
    auto* item = new QTreeWidgetItem(list, {text});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

// Selecting the new item and opening its editor at once lets the user type straight over the
// placeholder text.
void addAndEdit(QTreeWidget* list, QTreeWidgetItem* item) {
    list->setCurrentItem(item);
    list->editItem(item);
}

// ---------------------------------------------------------------- unsplittable words

class FaceWrapPage : public PropertyPage {
public:
    FaceWrapPage(Edit& edit, QWidget* parent) : PropertyPage(edit, QStringLiteral("分割禁止単語"), parent) {
        frame_ = buildFrame(this, QStringLiteral("分割禁止単語の処理を有効にする(&E)"), QStringLiteral("FaceWrap"),
                            QStringLiteral("分割禁止単語"), QStringLiteral("[F2]で編集\n[F9]で有効/無効"),
                            [](QTreeWidgetItem* item) {
                                // F9 flips the word's check box, which is its enabled flag.
                                item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked
                                                                                          : Qt::Checked);
                            });
        connect(frame_.add, &QPushButton::clicked, this,
                [this] { addAndEdit(frame_.list, addWord(QStringLiteral("新しい単語"), true)); });
        // Deleting the item removes it from the tree. When there is no current item the pointer is
        // null and nothing happens.
        connect(frame_.remove, &QPushButton::clicked, this, [this] { delete frame_.list->currentItem(); });
        load();
    }

    void load() override {
        frame_.enable->setChecked(edit_.FaceWrap());
        // Replaces every row with the control's word list, keeping its order and enabled flags.
        frame_.list->clear();
        for (const FaceItem& item : edit_.FaceList()) addWord(item.String, item.Enable);
    }

    void apply() override {
        edit_.setFaceWrap(frame_.enable->isChecked());
        quillo::FaceList words;
        // Every row becomes a word, in order, and a checked box means the word is enabled.
        for (int i = 0; i < frame_.list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = frame_.list->topLevelItem(i);
            words.Add({item->text(0), item->checkState(0) == Qt::Checked});
        }
        edit_.setFaceList(words);
    }

private:
    QTreeWidgetItem* addWord(const QString& text, bool enabled) {
        QTreeWidgetItem* item = addEditable(frame_.list, text);
        item->setCheckState(0, enabled ? Qt::Checked : Qt::Unchecked);
        return item;
    }

    ListFrame frame_;
};

// ---------------------------------------------------------------- highlight rules

enum Role { kColour = Qt::UserRole, kWord, kRightAll, kCase, kInsideTag };

class HilitePage : public PropertyPage {
public:
    HilitePage(Edit& edit, QWidget* parent) : PropertyPage(edit, QStringLiteral("強調文字列"), parent) {
        // F9 steps the current row through the colours; see nextColour.
        frame_ = buildFrame(this, QStringLiteral("ここで設定する文字列を強調表示する(&H)"), QStringLiteral("Hilite"),
                            QStringLiteral("強調文字列"), QStringLiteral("[F2]で編集, [F9]で色を変更"),
                            [this](QTreeWidgetItem* item) { nextColour(item); });
        const std::pair<Role, QString> flags[] = {{kWord, QStringLiteral("単語のみ(&W)")},
                                                  {kRightAll, QStringLiteral("行の右を強調(&L)")},
                                                  {kCase, QStringLiteral("大文字小文字を区別(&C)")},
                                                  {kInsideTag, QStringLiteral("タグの内側のみ(&I)")}};
        // Object names for the check boxes, in the same order as flags.
        const char* names[] = {"Word", "RightAll", "Case", "InsideTag"};
        auto* flagRow = new QHBoxLayout;
        for (std::size_t i = 0; i < 4; ++i) {
            auto* box = new QCheckBox(flags[i].second);
            box->setObjectName(QString::fromLatin1(names[i]));
            const Role role = flags[i].first;
            // A toggle writes into the current rule only. On the tag row currentRule is null, so
            // the toggle is dropped.
            connect(box, &QCheckBox::toggled, this, [this, role](bool on) {
                if (QTreeWidgetItem* item = currentRule()) item->setData(0, role, on);
            });
            flagRow->addWidget(box);
            flagBoxes_.push_back(box);
        }
        frame_.page->addLayout(flagRow);
        auto* tags = new QFormLayout;
        tagLeft_ = new QLineEdit;
        tagLeft_->setObjectName(QStringLiteral("TagLeft"));
        // Each tag delimiter is a single character.
        tagLeft_->setMaxLength(1);
        tagRight_ = new QLineEdit;
        tagRight_->setObjectName(QStringLiteral("TagRight"));
        tagRight_->setMaxLength(1);
        auto* left = new QLabel(QStringLiteral("タグ開始文字(&B):"));
        left->setBuddy(tagLeft_);
        auto* right = new QLabel(QStringLiteral("タグ終了文字(&E):"));
        right->setBuddy(tagRight_);
        tags->addRow(left, tagLeft_);
        tags->addRow(right, tagRight_);
        frame_.page->addLayout(tags);

        connect(frame_.add, &QPushButton::clicked, this, [this] {
            addAndEdit(frame_.list, addRule({QStringLiteral("新しい強調文字列")}));
        });
        connect(frame_.remove, &QPushButton::clicked, this, [this] { delete currentRule(); });
        // Changing the current row refreshes the flag boxes and the remove button.
        connect(frame_.list, &QTreeWidget::currentItemChanged, this, [this] { showFlags(); });
        load();
    }

    void load() override {
        const QVariantList text = edit_.TextColors().toList();
        const QVariantList back = edit_.BackColors().toList();
        colours_.clear();
        // Slots 8 to 12 of the control's colour lists become colours_ 0 to 4, the slots ShowPage
        // names as the five highlight words. A missing slot gives an empty QVariant, so toUInt
        // returns 0 and that colour is black.
        for (int slot = 8; slot <= 12; ++slot) {
            colours_.push_back({fromColorRef(text.value(slot).toUInt()), fromColorRef(back.value(slot).toUInt())});
        }
        frame_.enable->setChecked(edit_.Hilite());
        frame_.list->clear();
        // The tag row is made without the editable flag and always sits at index 0. Its colour
        // comes from HiliteTag, not from a rule.
        auto* tag = new QTreeWidgetItem(frame_.list, {QStringLiteral("<タグ>")});
        tag->setData(0, kColour, static_cast<int>(edit_.HiliteTag()));
        paint(tag);
        for (const HiliteItem& rule : edit_.HiliteList()) addRule(rule);
        tagLeft_->setText(edit_.TagLeft());
        tagRight_->setText(edit_.TagRight());
        // Starting on the tag row leaves the flag boxes and the remove button disabled.
        frame_.list->setCurrentItem(tag);
        showFlags();
    }

    void apply() override {
        edit_.setHilite(frame_.enable->isChecked());
        // Row 0 is always the tag row, so its colour goes to HiliteTag and only rows from 1 on
        // become rules.
        edit_.setHiliteTag(frame_.list->topLevelItem(0)->data(0, kColour).toInt());
        quillo::HiliteList rules;
        for (int i = 1; i < frame_.list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = frame_.list->topLevelItem(i);
            rules.Add({item->text(0), item->data(0, kCase).toBool(), item->data(0, kInsideTag).toBool(),
                       item->data(0, kRightAll).toBool(), item->data(0, kWord).toBool(),
                       static_cast<short>(item->data(0, kColour).toInt())});
        }
        edit_.setHiliteList(rules);
        edit_.setTagLeft(tagLeft_->text());
        edit_.setTagRight(tagRight_->text());
    }

private:
    // Unpacks a COLORREF-style value: red in the low byte, then green, then blue.
    static QColor fromColorRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

    // Puts the rule's colour index and flags on the item under the Role values, then colours the
    // item.
    QTreeWidgetItem* addRule(const HiliteItem& rule) {
        QTreeWidgetItem* item = addEditable(frame_.list, rule.String);
        item->setData(0, kColour, static_cast<int>(rule.Color));
        item->setData(0, kWord, rule.Word);
        item->setData(0, kRightAll, rule.RightAll);
        item->setData(0, kCase, rule.Case);
        item->setData(0, kInsideTag, rule.InsideTag);
        paint(item);
        return item;
    }

    // The tag entry, not a rule, heads the list and cannot be removed.
    QTreeWidgetItem* currentRule() const {
        QTreeWidgetItem* item = frame_.list->currentItem();
        // indexOfTopLevelItem is 0 for the tag row, so only rows after it count as rules.
        return item && frame_.list->indexOfTopLevelItem(item) > 0 ? item : nullptr;
    }

    // Rules cycle through the five highlight colours; the tag also through none.
    void nextColour(QTreeWidgetItem* item) {
        const bool isTag = frame_.list->indexOfTopLevelItem(item) == 0;
        // Example: a rule at colour 4 goes to 5, which wraps to 0. The tag at 4 wraps to -1, and
        // its next press gives 0.
        int colour = item->data(0, kColour).toInt() + 1;
        if (colour > 4) colour = isTag ? -1 : 0;
        item->setData(0, kColour, colour);
        paint(item);
    }

    void paint(QTreeWidgetItem* item) {
        const int colour = item->data(0, kColour).toInt();
        // An index outside colours_ (the tag's -1, or anything at or above its five entries)
        // clears both roles, so the view's normal colours show.
        if (colour < 0 || colour >= static_cast<int>(colours_.size())) {
            item->setData(0, Qt::ForegroundRole, {});
            item->setData(0, Qt::BackgroundRole, {});
            return;
        }
        item->setForeground(0, colours_[static_cast<std::size_t>(colour)].first);
        item->setBackground(0, colours_[static_cast<std::size_t>(colour)].second);
    }

    void showFlags() {
        QTreeWidgetItem* rule = currentRule();
        const Role roles[] = {kWord, kRightAll, kCase, kInsideTag};
        for (std::size_t i = 0; i < flagBoxes_.size(); ++i) {
            // Blocking signals stops setChecked from firing the toggled handlers, which would
            // write the shown values back into the rule.
            const QSignalBlocker quiet(flagBoxes_[i]);
            flagBoxes_[i]->setEnabled(rule != nullptr);
            flagBoxes_[i]->setChecked(rule && rule->data(0, roles[i]).toBool());
        }
        // The tag row cannot be removed.
        frame_.remove->setEnabled(rule != nullptr);
    }

    ListFrame frame_;
    std::vector<QCheckBox*> flagBoxes_;
    std::vector<std::pair<QColor, QColor>> colours_;  // text and back of the five highlight slots
    QLineEdit* tagLeft_ = nullptr;
    QLineEdit* tagRight_ = nullptr;
};

}  // namespace

// These factories are the only way to reach the pages in the unnamed namespace; the page
// constructors already call load.
std::unique_ptr<PropertyPage> createFaceWrapPage(Edit& edit, QWidget* parent) {
    return std::make_unique<FaceWrapPage>(edit, parent);
}

std::unique_ptr<PropertyPage> createHilitePage(Edit& edit, QWidget* parent) {
    return std::make_unique<HilitePage>(edit, parent);
}

}  // namespace tolvar::quillo
