/*
 * Edits the control's display settings: colours and underline for fifteen screen elements, the
 * quote prefix list, line spacing and the font. load copies the control's lists into the
 * fifteen-entry arrays text_, back_ and underlines_ and keeps the font in fields. The buttons and
 * the underline box change only these copies, showSlot and showFont redraw from them, and apply
 * writes them back. The colour and font dialogs are reached only through chooseColour and
 * chooseFont.
 */
#include "editor/ui/property_pages/show_page.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editor/core/colour_table.h"
#include "editor/core/customize_info.h"
#include "editor/ui/Edit.h"

namespace tolvar::quillo {

namespace {

constexpr int kShiftJisCharset = 128;
// 16 pixels × 72 / 96 = 12 points.
constexpr double kDefaultFontPoints = 12;  // the default 16-pixel font at 96 dpi

// One name per slot, in the order of the control's colour lists; the fifteen names match the
// fifteen-entry arrays.
const char* const kSlotNames[] = {"通常", "選択状態", "カーソルのある行", "引用マークで始まる行", "検索した文字列",
                                  "URL", "メール アドレス", "タグ", "強調単語(1)", "強調単語(2)", "強調単語(3)",
                                  "強調単語(4)", "強調単語(5)", "改行, TAB, EOF", "表示領域の外側"};

// Red sits in the low byte of the stored value, then green, then blue.
QColor fromColorRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
std::uint32_t toColorRef(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

// Copies at most 15 values. A shorter list leaves the remaining entries as they were, and extra
// values are ignored.
template <typename T>
void fill(std::array<T, 15>& table, const QVariant& list) {
    const QVariantList values = list.toList();
    for (std::size_t i = 0; i < table.size() && i < static_cast<std::size_t>(values.size()); ++i) {
        table[i] = static_cast<T>(values[static_cast<qsizetype>(i)].toUInt());
    }
}

// The inverse of fill: every element, in slot order, as an unsigned QVariant.
template <typename T>
QVariant listOf(const std::array<T, 15>& table) {
    QVariantList list;
    for (T value : table) list << QVariant(static_cast<uint>(value));
    return list;
}

}  // namespace

ShowPage::ShowPage(Edit& edit, QWidget* parent) : PropertyPage(edit, QStringLiteral("表示"), parent) {
    chooseColour = [](const QColor& current, QWidget* owner) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(current, owner);
        // A cancelled colour dialog returns an invalid colour, which is mapped to no choice.
        if (!chosen.isValid()) return std::nullopt;
        return chosen;
    };
    chooseFont = [](const QFont& current, QWidget* owner) -> std::optional<QFont> {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, current, owner, QStringLiteral("フォントの指定"),
                                                  QFontDialog::DontUseNativeDialog | QFontDialog::MonospacedFonts);
        if (!ok) return std::nullopt;
        return chosen;
    };

    auto* page = new QVBoxLayout(this);
    auto* colours = new QGridLayout;
    auto* itemLabel = new QLabel(QStringLiteral("項目(&I):"));
    slots_ = new QListWidget;
    slots_->setObjectName(QStringLiteral("slots"));
    for (const char* name : kSlotNames) slots_->addItem(QString::fromUtf8(name));
    itemLabel->setBuddy(slots_);
    auto* textButton = new QPushButton(QStringLiteral("文字色(&T)..."));
    textButton->setObjectName(QStringLiteral("textColourButton"));
    auto* backButton = new QPushButton(QStringLiteral("背景色(&B)..."));
    backButton->setObjectName(QStringLiteral("backColourButton"));
    underline_ = new QCheckBox(QStringLiteral("下線(&U)"));
    underline_->setObjectName(QStringLiteral("underline"));
    colours->addWidget(itemLabel, 0, 0);
    colours->addWidget(slots_, 1, 0, 4, 1);
    colours->addWidget(textButton, 1, 1);
    colours->addWidget(backButton, 2, 1);
    colours->addWidget(underline_, 3, 1);
    page->addLayout(colours);

    auto* rows = new QGridLayout;
    auto* prefixLabel = new QLabel(QStringLiteral("引用マーク(&M):"));
    prefixList_ = new QLineEdit;
    prefixList_->setObjectName(QStringLiteral("PrefixList"));
    prefixLabel->setBuddy(prefixList_);
    auto* spaceLabel = new QLabel(QStringLiteral("行間隔(&L):"));
    lineSpace_ = new QSpinBox;
    lineSpace_->setObjectName(QStringLiteral("LineSpace"));
    lineSpace_->setRange(0, 30);
    spaceLabel->setBuddy(lineSpace_);
    rows->addWidget(prefixLabel, 0, 0);
    rows->addWidget(prefixList_, 0, 1);
    rows->addWidget(spaceLabel, 1, 0);
    rows->addWidget(lineSpace_, 1, 1);
    page->addLayout(rows);

    auto* fontRow = new QHBoxLayout;
    sample_ = new QLabel;
    sample_->setObjectName(QStringLiteral("sample"));
    sample_->setFrameShape(QFrame::Panel);
    sample_->setMinimumHeight(40);
    auto* fontButton = new QPushButton(QStringLiteral("フォント(&F)..."));
    fontButton->setObjectName(QStringLiteral("fontButton"));
    fontRow->addWidget(sample_, 1);
    fontRow->addWidget(fontButton);
    page->addLayout(fontRow);

    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch();
    auto* resetButton = new QPushButton(QStringLiteral("リセット(&R)"));
    resetButton->setObjectName(QStringLiteral("resetButton"));
    resetRow->addWidget(resetButton);
    page->addLayout(resetRow);

    connect(slots_, &QListWidget::currentRowChanged, this, [this] { showSlot(); });
    connect(textButton, &QPushButton::clicked, this, [this] { pickColour(false); });
    connect(backButton, &QPushButton::clicked, this, [this] { pickColour(true); });
    connect(underline_, &QCheckBox::toggled, this, [this](bool on) {
        // The box writes to the current slot's underline only while a slot is selected. showSlot
        // blocks this signal when it sets the box, so showing a slot never writes it back.
        if (slots_->currentRow() >= 0) underlines_[static_cast<std::size_t>(slots_->currentRow())] = on;
    });
    connect(fontButton, &QPushButton::clicked, this, [this] { pickFont(); });
    connect(resetButton, &QPushButton::clicked, this, &ShowPage::reset);
    load();
}

void ShowPage::load() {
    fill(text_, edit_.TextColors());
    fill(back_, edit_.BackColors());
    fill(underlines_, edit_.Underlines());
    prefixList_->setText(edit_.PrefixList());
    lineSpace_->setValue(edit_.LineSpace());
    fontName_ = edit_.FontName();
    fontSize_ = edit_.FontSize();
    // The charset is read only to choose the sample text; apply never writes it back.
    fontCharset_ = edit_.FontCharset();
    // On the first load, selecting row 0 may already run showSlot through the signal. The direct
    // call covers a reload when a row is already selected.
    if (slots_->currentRow() < 0) slots_->setCurrentRow(0);
    showSlot();
    showFont();
}

void ShowPage::apply() {
    edit_.setTextColors(listOf(text_));
    edit_.setBackColors(listOf(back_));
    edit_.setUnderlines(listOf(underlines_));
    edit_.setPrefixList(prefixList_->text());
    edit_.setLineSpace(static_cast<short>(lineSpace_->value()));
    // The font name and size are written only when they differ from the control's current values.
    if (fontName_ != edit_.FontName()) edit_.setFontName(fontName_);
    if (fontSize_ != edit_.FontSize()) edit_.setFontSize(fontSize_);
}

void ShowPage::reset() {
    // Fills the copies with the default colours, underlines, prefix list and line spacing. The
    // size comes from the 12-point constant rather than from the defaults, and the charset is
    // kept. Nothing reaches the control before apply.
    const ColourTable colours = ColourTable::defaults();
    text_ = colours.text;
    back_ = colours.back;
    underlines_ = colours.underline;
    const CCustomizeInfo d;
    prefixList_->setText(QString::fromStdString(d.PrefixList));
    lineSpace_->setValue(d.LineSpace);
    fontName_ = QString::fromStdString(d.font.faceName);
    fontSize_ = kDefaultFontPoints;
    showSlot();
    showFont();
}

void ShowPage::pickColour(bool back) {
    const int slot = slots_->currentRow();
    if (slot < 0) return;
    // A reference into the chosen array, so the dialog's result lands in that slot; cancelling
    // leaves it unchanged.
    std::uint32_t& colour = (back ? back_ : text_)[static_cast<std::size_t>(slot)];
    if (const auto chosen = chooseColour(fromColorRef(colour), this)) colour = toColorRef(*chosen);
    showSlot();
}

void ShowPage::pickFont() {
    QFont current(fontName_);
    // A size of 0 or less starts the dialog at 12 points.
    current.setPointSizeF(fontSize_ > 0 ? fontSize_ : kDefaultFontPoints);
    if (const auto chosen = chooseFont(current, this)) {
        fontName_ = chosen->family();
        fontSize_ = chosen->pointSizeF();
        showFont();
    }
}

void ShowPage::showSlot() {
    const int slot = slots_->currentRow();
    const QSignalBlocker quiet(underline_);
    underline_->setChecked(slot >= 0 && underlines_[static_cast<std::size_t>(slot)]);
    // Every row is painted in its own text and back colour, so the list previews all fifteen slots
    // at once.
    for (int i = 0; i < slots_->count(); ++i) {
        slots_->item(i)->setForeground(fromColorRef(text_[static_cast<std::size_t>(i)]));
        slots_->item(i)->setBackground(fromColorRef(back_[static_cast<std::size_t>(i)]));
    }
}

void ShowPage::showFont() {
    QFont font(fontName_);
    font.setPointSizeF(fontSize_ > 0 ? fontSize_ : kDefaultFontPoints);
    sample_->setFont(font);
    // The sample shows Japanese text for the Shift JIS charset and Latin letters otherwise.
    sample_->setText(fontCharset_ == kShiftJisCharset ? QStringLiteral("Aaあぁアァ亜宇") : QStringLiteral("AaBbYyZz"));
}

}  // namespace tolvar::quillo
