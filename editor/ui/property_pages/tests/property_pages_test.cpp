/*
 * Drives each property page the way a user would and checks what reaches the control. Pages come
 * from createPropertyPage for a PageKind, show the control's values in children named after the
 * saved properties, and write them back on apply(). Clicking resetButton puts a page's controls
 * back to the defaults, which still need apply() to reach the control. The helpers compare every
 * named child with a PropertyBag, so most field checks follow from the bag rather than from
 * per-page lists. The last groups open PropertiesDialog directly, through showPropertyPages and
 * through a command, and save screenshots of every page.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "editor/core/keyboard_table.h"
#include "editor/ui/property_pages/PropertiesDialog.h"
#include "editor/ui/property_pages/edit_persistence.h"
#include "editor/ui/property_pages/keyboard_page.h"
#include "editor/ui/property_pages/show_page.h"
#include "editor/ui/tests/edit_fixture.h"
#include "tests/support/screenshots.h"

namespace tolvar::quillo {
namespace {

using testing::EditFixture;

// The bag of every saved property, used as the expected values that a page's named controls must
// show.
PropertyBag bagOf(const Edit& edit) {
    PropertyBag bag;
    savePropertiesTo(edit, bag);
    return bag;
}

template <typename T>
T* child(QWidget& page, const char* name) {
    // Searches all descendants by object name; a missing child records a failure naming it rather
    // than stopping the test.
    T* found = page.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The value a property's control should show, as the bag holds it.
QVariant shown(const BagValue& value) {
    // Maps each BagValue alternative to the QVariant type the matching widget reports; anything
    // that is not a string, int32 or bool is read as a double.
    if (const auto* text = std::get_if<std::string>(&value)) return QString::fromStdString(*text);
    if (const auto* number = std::get_if<std::int32_t>(&value)) return static_cast<int>(*number);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag;
    return std::get<double>(value);
}

// Every control named after a saved property shows that property's value.
void expectShowsBag(QWidget& page, const PropertyBag& bag, const char* what) {
    for (const PropertyBag::Entry& entry : bag.entries()) {
        const QString name = QString::fromStdString(entry.name);
        const QVariant want = shown(entry.value);
        // Widget types are tried in this order and the first match wins; a property with no child
        // of its name, or shown by radio buttons, is not checked here, so each page covers only
        // its own subset of the bag.
        if (auto* box = page.findChild<QCheckBox*>(name)) {
            // Numbers are compared as truth values, so an int32 property shown as a check box
            // passes for any non-zero value.
            EXPECT_EQ(box->isChecked(), want.toInt() != 0) << what << " " << entry.name;
        } else if (auto* line = page.findChild<QLineEdit*>(name)) {
            EXPECT_EQ(line->text(), want.toString()) << what << " " << entry.name;
        } else if (auto* spin = page.findChild<QSpinBox*>(name)) {
            EXPECT_EQ(spin->value(), want.toInt()) << what << " " << entry.name;
        } else if (auto* combo = page.findChild<QComboBox*>(name)) {
            // Combo boxes show enumerations by position, so the index must equal the stored
            // number.
            EXPECT_EQ(combo->currentIndex(), want.toInt()) << what << " " << entry.name;
        }
    }
}

// Settings away from the defaults, so that showing, applying and resetting can be told apart.
void changeSettings(Edit& edit) {
    edit.setWrapMode(1);
    edit.setMarginNormal(120);
    edit.setMarginQuote(60);
    edit.setTabSpace(4);
    edit.setPrefix(QStringLiteral("》"));
    edit.setAutoIndent(true);
    edit.setScrollBars(0x3A);
    edit.setShowLineNumber(true);
    edit.setShowRuler(true);
    edit.setKanjiRead(3);
    edit.setKanjiWrite(1);
    edit.setSaveCrLf(2);
    edit.setSaveInsertCR(true);
    edit.setDeleteEmpty(false);
    edit.setKanjiInChar(QStringLiteral("@"));
    edit.setSevenBitKanji(false);
    edit.setWordWrap(false);
    edit.setKinsokuBegin(QStringLiteral("、。"));
    edit.setShowCR(false);
    edit.setShowTab(true);
    edit.setLinkURL(false);
    edit.setLinkDoubleClick(true);
    edit.setReadOnly(true);
    edit.setAppearance(1);
    edit.setPropPages(0x105);
    edit.setAppName(QStringLiteral("アプリ"));
    edit.setPropTitle(QStringLiteral("設定"));
    edit.setRegKey(QStringLiteral("Software\\Test\\Pages"));
    edit.setText(QStringLiteral("一行目\r\n二行目"));
}

// ---------------------------------------------------------------- field pages

TEST(PropertyPages, FieldPagesShowApplyAndReset) {
    // resets says whether the page is expected to offer a resetButton; the design and text pages
    // have none.
    const struct {
        PageKind kind;
        const char* name;
        bool resets;
    } pages[] = {{PageKind::Margin, "margin", true},    {PageKind::File, "file", true},
                 {PageKind::Kinsoku, "kinsoku", true},  {PageKind::ShowMark, "marks", true},
                 {PageKind::Link, "link", true},        {PageKind::Design, "design", false},
                 {PageKind::Text, "text", false}};
    EditFixture defaults;
    for (const auto& row : pages) {
        // A fresh fixture per page keeps the flips and resets of one page from leaking into the
        // next.
        EditFixture f;
        changeSettings(f.edit);
        auto page = createPropertyPage(row.kind, f.edit);
        // The page must show the changed state straight after construction, without an explicit
        // load().
        expectShowsBag(*page, bagOf(f.edit), row.name);

        // Every check box bound to a saved property reaches the control when flipped.
        const PropertyBag before = bagOf(f.edit);
        // Every box is flipped and apply runs once, so each box bound to a saved property must end
        // with the opposite bag value.
        for (QCheckBox* box : page->findChildren<QCheckBox*>()) box->toggle();
        page->apply();
        const PropertyBag after = bagOf(f.edit);
        for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
            const BagValue* was = before.read(box->objectName().toStdString());
            // Boxes whose names are not saved property names have no bag entry and are skipped.
            if (!was) continue;
            EXPECT_NE(*after.read(box->objectName().toStdString()), *was) << row.name << " " << box->objectName().toStdString();
        }

        EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("resetButton")) != nullptr, row.resets) << row.name;
        if (!row.resets) continue;
        // The reset, apply and load sequence proves the defaults went into the control and back
        // out, not only into the page's widgets.
        page->findChild<QPushButton*>(QStringLiteral("resetButton"))->click();
        page->apply();
        page->load();
        expectShowsBag(*page, bagOf(defaults.edit), row.name);
    }
}

TEST(PropertyPages, MarginPageKeepsTheScrollBarBitsItHasNoBoxFor) {
    EditFixture f;
    // Starts from 0x33, that is bits 0, 1, 4 and 5.
    f.edit.setScrollBars(0x30 | 0x3);
    auto page = createPropertyPage(PageKind::Margin, f.edit);
    EXPECT_TRUE(child<QRadioButton>(*page, "WrapMode0")->isChecked());
    child<QRadioButton>(*page, "WrapMode2")->click();
    child<QCheckBox>(*page, "ScrollBars0")->setChecked(false);
    child<QCheckBox>(*page, "ScrollBars3")->setChecked(true);
    child<QSpinBox>(*page, "MarginNormal")->setValue(200);
    page->apply();
    EXPECT_EQ(f.edit.WrapMode(), 2);
    // Box n stands for bit 1 << n: clearing box 0 and setting box 3 turns 0x33 into 0x3A, and bits
    // 4 and 5, which have no box on this page, come through apply unchanged.
    EXPECT_EQ(f.edit.ScrollBars(), 0x30 | 0x2 | 0x8);
    EXPECT_EQ(f.edit.MarginNormal(), 200);
}

TEST(PropertyPages, DesignPageSelectsThePages) {
    EditFixture f;
    auto page = createPropertyPage(PageKind::Design, f.edit);
    for (int bit = 0; bit < 9; ++bit) {
        // A fresh control has all nine page bits set, one box per bit.
        EXPECT_TRUE(page->findChild<QCheckBox*>(QStringLiteral("PropPages%1").arg(bit))->isChecked()) << bit;
    }
    page->findChild<QCheckBox*>(QStringLiteral("PropPages1"))->setChecked(false);
    page->findChild<QCheckBox*>(QStringLiteral("PropPages8"))->setChecked(false);
    child<QLineEdit>(*page, "PropTitle")->setText(QStringLiteral("エディタの設定"));
    page->apply();
    // 511 is all nine bits; clearing boxes 1 and 8 removes 0x2 and 0x100, leaving 0xFD.
    EXPECT_EQ(f.edit.PropPages(), 511 & ~0x2 & ~0x100);
    EXPECT_EQ(f.edit.PropTitle(), QStringLiteral("エディタの設定"));
}

// ---------------------------------------------------------------- word lists

TEST(PropertyPages, FaceWrapListEditsWithF2AndTogglesWithF9) {
    EditFixture f;
    FaceList words;
    words.Add({QStringLiteral("東京都"), true});
    words.Add({QStringLiteral("ABC"), false});
    f.edit.setFaceList(words);
    auto page = createPropertyPage(PageKind::FaceWrap, f.edit);
    page->show();
    auto* list = child<QTreeWidget>(*page, "list");
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("分割禁止単語"));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);

    list->setCurrentItem(list->topLevelItem(1));
    // F9 toggles the current item's check state, turning ABC on.
    QTest::keyClick(list, Qt::Key_F9);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    QTest::keyClick(list, Qt::Key_F2);
    // F2 opens an item editor in place; it is closed again before the buttons are used.
    EXPECT_NE(list->indexWidget(list->currentIndex()), nullptr);  // the editor is open
    list->closePersistentEditor(list->currentItem());

    child<QPushButton>(*page, "addButton")->click();
    // A new entry is added with a placeholder word and becomes the current item.
    EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("新しい単語"));
    list->setCurrentItem(list->topLevelItem(0));
    // Removes the first word, so the applied list holds ABC and then the new word.
    child<QPushButton>(*page, "removeButton")->click();
    child<QCheckBox>(*page, "FaceWrap")->setChecked(true);
    page->apply();

    const FaceList applied = f.edit.FaceList();
    ASSERT_EQ(applied.Count(), 2);
    // FaceList items are numbered from 1.
    EXPECT_EQ(applied.Item(1)->String, QStringLiteral("ABC"));
    EXPECT_TRUE(applied.Item(1)->Enable);
    EXPECT_EQ(applied.Item(2)->String, QStringLiteral("新しい単語"));
    EXPECT_TRUE(f.edit.FaceWrap());
}

TEST(PropertyPages, HiliteListStartsWithTheTagAndCyclesColoursWithF9) {
    EditFixture f;
    HiliteList rules;
    rules.Add({QStringLiteral("TODO"), true, false, false, false, 4});
    f.edit.setHiliteList(rules);
    f.edit.setTagLeft(QStringLiteral("<"));
    auto page = createPropertyPage(PageKind::Hilite, f.edit);
    auto* list = child<QTreeWidget>(*page, "list");
    // The first row stands for the tag and each rule follows it, so one rule gives two rows.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("<タグ>"));
    EXPECT_EQ(child<QLineEdit>(*page, "TagLeft")->text(), QStringLiteral("<"));

    // The tag cannot be removed and has no rule flags; F9 takes it from none to the first colour.
    EXPECT_FALSE(child<QPushButton>(*page, "removeButton")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(*page, "Word")->isEnabled());
    // The tag row is current when the page opens, so this press is what moves HiliteTag to 0.
    QTest::keyClick(list, Qt::Key_F9);

    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_TRUE(child<QCheckBox>(*page, "Case")->isChecked());
    QTest::keyClick(list, Qt::Key_F9);  // 4 wraps to 0
    // Two presses from colour 4 go to 0 and then 1, the colour checked after apply.
    QTest::keyClick(list, Qt::Key_F9);
    child<QCheckBox>(*page, "Word")->setChecked(true);
    child<QCheckBox>(*page, "InsideTag")->setChecked(true);
    child<QPushButton>(*page, "addButton")->click();
    // A newly added rule starts at colour 0, checked as the second item below.
    EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("新しい強調文字列"));
    child<QLineEdit>(*page, "TagRight")->setText(QStringLiteral(">"));
    page->apply();

    EXPECT_EQ(f.edit.HiliteTag(), 0);
    EXPECT_EQ(f.edit.TagRight(), QStringLiteral(">"));
    // The tag row is not part of HiliteList; only the two rules are applied, numbered from 1.
    const HiliteList applied = f.edit.HiliteList();
    ASSERT_EQ(applied.Count(), 2);
    EXPECT_EQ(applied.Item(1)->String, QStringLiteral("TODO"));
    EXPECT_EQ(applied.Item(1)->Color, 1);
    EXPECT_TRUE(applied.Item(1)->Word);
    EXPECT_TRUE(applied.Item(1)->InsideTag);
    EXPECT_FALSE(applied.Item(1)->RightAll);
    EXPECT_EQ(applied.Item(2)->Color, 0);
}

// ---------------------------------------------------------------- show page

TEST(PropertyPages, ShowPageEditsColourSlotsFontAndSpacing) {
    EditFixture f;
    auto created = createPropertyPage(PageKind::Show, f.edit);
    auto* page = dynamic_cast<ShowPage*>(created.get());
    ASSERT_NE(page, nullptr);
    // Both dialogs are replaced by functions that answer at once, so the buttons below never wait
    // on a real dialog.
    page->chooseColour = [](const QColor&, QWidget*) { return std::optional<QColor>(QColor(255, 0, 0)); };
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(14);
    page->chooseFont = [font](const QFont&, QWidget*) { return std::optional<QFont>(font); };

    auto* slotList = child<QListWidget>(*page, "slots");
    ASSERT_EQ(slotList->count(), 15);
    EXPECT_EQ(slotList->item(13)->text(), QStringLiteral("改行, TAB, EOF"));
    EXPECT_EQ(child<QLabel>(*page, "sample")->text(), QStringLiteral("Aaあぁアァ亜宇"));
    slotList->setCurrentRow(5);
    EXPECT_TRUE(child<QCheckBox>(*page, "underline")->isChecked());  // URLs are underlined
    // The back colour button gives the stubbed red to the selected slot only.
    child<QPushButton>(*page, "backColourButton")->click();
    child<QCheckBox>(*page, "underline")->setChecked(false);
    child<QPushButton>(*page, "fontButton")->click();
    child<QSpinBox>(*page, "LineSpace")->setValue(5);
    child<QLineEdit>(*page, "PrefixList")->setText(QStringLiteral(">#"));
    page->apply();

    // Colours are stored with red in the low byte: QColor(255, 0, 0) becomes 0x0000FF, while the
    // untouched text colour keeps its byte in the high position.
    EXPECT_EQ(f.edit.BackColors().toList()[5].toUInt(), 0x0000FFu);
    EXPECT_EQ(f.edit.TextColors().toList()[5].toUInt(), 0xFF0000u);  // blue stays
    EXPECT_FALSE(f.edit.Underlines().toList()[5].toBool());
    EXPECT_EQ(f.edit.FontName(), QStringLiteral("DejaVu Sans Mono"));
    // The font comes back as a point size, so the stored size is compared within half a point.
    EXPECT_NEAR(f.edit.FontSize(), 14, 0.5);
    EXPECT_EQ(f.edit.LineSpace(), 5);
    EXPECT_EQ(f.edit.PrefixList(), QStringLiteral(">#"));

    // One reset restores the colours, underlines, line spacing and prefix list together.
    child<QPushButton>(*page, "resetButton")->click();
    page->apply();
    EditFixture defaults;
    EXPECT_EQ(f.edit.BackColors(), defaults.edit.BackColors());
    EXPECT_EQ(f.edit.Underlines(), defaults.edit.Underlines());
    EXPECT_EQ(f.edit.LineSpace(), 0);
    EXPECT_EQ(f.edit.PrefixList(), QStringLiteral(">|"));
}

// ---------------------------------------------------------------- keyboard page

TEST(PropertyPages, KeyboardPageBindsACapturedKeyThatThenRunsTheCommand) {
    EditFixture f;
    f.edit.setText(QStringLiteral("abc"));
    auto created = createPropertyPage(PageKind::Keyboard, f.edit);
    QWidget& page = *created;
    page.show();
    page.activateWindow();
    // Key capture needs real focus, so the page must be the active window before keys are sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* categories = child<QComboBox>(page, "categories");
    // The first category lists 70 commands and the third only 5, so changing the category refills
    // the command list.
    ASSERT_EQ(categories->count(), 3);
    EXPECT_EQ(categories->itemText(2), QStringLiteral("表示"));
    auto* commands = child<QListWidget>(page, "commands");
    EXPECT_EQ(commands->count(), 70);
    EXPECT_EQ(commands->item(0)->text(), QStringLiteral("元に戻す"));
    categories->setCurrentIndex(2);
    ASSERT_EQ(commands->count(), 5);
    EXPECT_EQ(commands->item(4)->text(), QStringLiteral("プロパティ"));
    categories->setCurrentIndex(0);

    auto* capture = child<KeyCaptureField>(page, "newKey");
    auto* assigned = child<QLabel>(page, "assignedTo");
    capture->setFocus();
    QTest::keyClick(capture, Qt::Key_Tab);  // Tab is a key like any other here
    EXPECT_TRUE(capture->hasFocus());
    // Once a key is captured, the label names the command that key is already bound to, or shows
    // the undefined marker.
    EXPECT_EQ(assigned->text(), QStringLiteral("タブの右移動/インデント"));
    QTest::keyClick(capture, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(assigned->text(), QStringLiteral("コピー"));
    QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(assigned->text(), QStringLiteral("[未定義]"));
    const QString captured = capture->text();
    // F10 is not captured: it moves focus away and leaves the captured text as it was, so
    // Ctrl+Shift+K stays the key to assign.
    QTest::keyClick(capture, Qt::Key_F10);
    EXPECT_FALSE(capture->hasFocus());
    EXPECT_EQ(capture->text(), captured);

    commands->setCurrentRow(9);  // すべて選択
    EXPECT_EQ(commands->currentItem()->text(), QStringLiteral("すべて選択"));
    // Assigning binds the captured key to the current command and adds it to that command's key
    // list, which then has two entries.
    child<QPushButton>(page, "assignButton")->click();
    EXPECT_EQ(assigned->text(), QStringLiteral("すべて選択"));
    auto* keys = child<QListWidget>(page, "currentKeys");
    ASSERT_EQ(keys->count(), 2);
    EXPECT_EQ(keys->item(1)->text(), captured);
    // After apply, the new key runs the command on the control itself, selecting all three
    // characters of abc.
    created->apply();

    QTest::keyClick(&f.edit, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.edit.SelLength(), 3);

    // Ctrl+A goes, and reset brings back the table the editor starts with.
    keys->setCurrentRow(0);
    child<QPushButton>(page, "removeButton")->click();
    EXPECT_EQ(keys->count(), 1);
    created->apply();
    // The removal reaches AccelList only through this second apply.
    EXPECT_EQ(f.edit.AccelList().Count(), 78);
    child<QPushButton>(page, "resetButton")->click();
    created->apply();
    // Reset replaces the table with defaultKeyboard(), whose first entry is AccelList item 1
    // because AccelList counts from 1.
    ASSERT_EQ(f.edit.AccelList().Count(), static_cast<long>(defaultKeyboard().size()));
    EXPECT_EQ(f.edit.AccelList().Item(1)->Command, static_cast<short>(defaultKeyboard()[0].command));
}

// ---------------------------------------------------------------- the frame

TEST(PropertiesFrame, ShowsTheChosenPagesInBitOrderUnderPropTitle) {
    EditFixture f;
    // 0x200 lies outside the nine page bits and makes no tab, so only bits 0, 2 and 8 give tabs,
    // in bit order however the bits are written.
    f.edit.setPropPages(0x100 | 0x4 | 0x1 | 0x200);
    f.edit.setPropTitle(QStringLiteral("エディタ"));
    PropertiesDialog dialog(f.edit);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("エディタ"));
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("pages"));
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("基本"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("禁則文字"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("キーボード"));

    // pages() follows tab order, so index 1 is the second tab.
    dialog.pages()[1]->findChild<QCheckBox*>(QStringLiteral("WordWrap"))->setChecked(false);
    // applyAll writes each page's controls into the control without any button being clicked.
    dialog.applyAll();
    EXPECT_FALSE(f.edit.WordWrap());
}

TEST(PropertiesFrame, OpensOnlyWithAPageAndAppliesOnOk) {
    EditFixture f;
    f.edit.setPropPages(0x200);  // no page of the nine
    // With no page to show, showPropertyPages returns false.
    EXPECT_FALSE(showPropertyPages(f.edit, &f.edit));

    f.edit.setPropPages(0x40);
    // showPropertyPages runs a modal loop and does not return until the dialog closes, so the
    // answer is queued beforehand and runs inside that loop.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QCheckBox*>(QStringLiteral("ShowTab"))->setChecked(true);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // true reports that the dialog was accepted; the Ok click also applied the ShowTab change.
    EXPECT_TRUE(showPropertyPages(f.edit, &f.edit));
    EXPECT_TRUE(f.edit.ShowTab());
}

// ---------------------------------------------------------------- pictures

TEST(PropertiesFrame, CommandOpensTheFrameAndReportsTheChange) {
    EditFixture f;
    int changed = 0, asked = 0;
    QObject::connect(&f.edit, &Edit::OnPropChanged, [&] { ++changed; });
    QObject::connect(&f.edit, &Edit::OnProperties, [&] { ++asked; });
    // Only the PropChanged event is requested, so the command opens the built-in frame instead of
    // asking the host.
    f.edit.NeedEvents(need_event::kPropChanged);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QCheckBox*>(QStringLiteral("ShowRuler"))->setChecked(true);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // The command waits in the modal frame until the queued Ok click closes it, and the change is
    // then reported once through OnPropChanged.
    f.edit.ExecCommand(32831);
    EXPECT_TRUE(f.edit.ShowRuler());
    EXPECT_EQ(changed, 1);
    // No page chosen: nothing opens and nothing changed.
    f.edit.setPropPages(0);
    f.edit.ExecCommand(32831);
    EXPECT_EQ(changed, 1);
    // A host that listens for the command shows its own pages.
    f.edit.NeedEvents(need_event::kProperties | need_event::kPropChanged);
    f.edit.setPropPages(511);
    f.edit.ExecCommand(32831);
    // With the Properties event requested, the command raises OnProperties instead of opening the
    // frame, so no change is reported.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(changed, 1);
}

TEST(PropertyPages, Pictures) {
    EditFixture f;
    f.edit.setText(QStringLiteral("Quillo のテキスト\r\n二行目"));
    HiliteList rules;
    rules.Add({QStringLiteral("TODO"), true, false, false, false, 1});
    f.edit.setHiliteList(rules);
    FaceList words;
    words.Add({QStringLiteral("東京都"), true});
    f.edit.setFaceList(words);
    const struct {
        PageKind kind;
        const char* name;
    } pages[] = {{PageKind::Margin, "page-margin"},       {PageKind::File, "page-file"},
                 {PageKind::Kinsoku, "page-kinsoku"},     {PageKind::FaceWrap, "page-facewrap"},
                 {PageKind::Hilite, "page-hilite"},       {PageKind::Show, "page-show"},
                 {PageKind::ShowMark, "page-showmark"},   {PageKind::Link, "page-link"},
                 {PageKind::Keyboard, "page-keyboard"},   {PageKind::Text, "page-text"},
                 {PageKind::Design, "page-design"}};
    for (const auto& row : pages) {
        auto page = createPropertyPage(row.kind, f.edit);
        // Each page is drawn at least 420 by 320 so that small pages still give a usable picture.
        page->resize(page->sizeHint().expandedTo(QSize(420, 320)));
        const QImage picture = tolvar::testing::saveScreenshot(*page, "quillo", row.name);
        EXPECT_FALSE(picture.isNull()) << row.name;
    }
    // The frame shows the pages of the fixture's PropPages, which this test never changes.
    PropertiesDialog dialog(f.edit);
    dialog.resize(dialog.sizeHint());
    // saveScreenshot returns the rendered image, and a null image means nothing was captured.
    EXPECT_FALSE(tolvar::testing::saveScreenshot(dialog, "quillo", "properties-frame").isNull());
}

}  // namespace
}  // namespace tolvar::quillo
