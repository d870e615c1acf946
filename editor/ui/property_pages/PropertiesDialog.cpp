/*
 * Builds the modal property frame: one tab per set bit among the first nine of PropPages, each
 * page made by createPropertyPage, under the PropTitle caption. OK applies every page then closes,
 * Apply applies and stays open, and Cancel closes without applying again, so whatever Apply
 * already wrote stays.
 */
#include "editor/ui/property_pages/PropertiesDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "editor/ui/Edit.h"

namespace tolvar::quillo {

namespace {

// The nine low bits, one per selectable page, matching the constructor's loop over bits 0 to 8.
constexpr long kSelectableMask = 0x1FF;

}  // namespace

PropertiesDialog::PropertiesDialog(Edit& edit, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PropertiesDialog"));
    setWindowTitle(edit.PropTitle());
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("pages"));
    layout->addWidget(tabs_);
    for (int bit = 0; bit < 9; ++bit) {
        if (!(edit.PropPages() & (1L << bit))) continue;
        // release hands the page to the tab widget, which becomes its parent; pages_ keeps only
        // non-owning pointers, in tab order.
        PropertyPage* page = createPropertyPage(kSelectablePages[bit], edit).release();
        tabs_->addTab(page, page->caption());
        pages_.push_back(page);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    buttons->button(QDialogButtonBox::Apply)->setText(QStringLiteral("適用(&A)"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        applyAll();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &PropertiesDialog::applyAll);
    layout->addWidget(buttons);
}

PropertiesDialog::~PropertiesDialog() = default;

void PropertiesDialog::applyAll() {
    for (PropertyPage* page : pages_) page->apply();
    // What one page wrote may show on another (the tag colours, the font).
    for (PropertyPage* page : pages_) page->load();
}

bool showPropertyPages(Edit& edit, QWidget* parent) {
    // Bits above the ninth are ignored here as in the constructor; the result is true whether the
    // user chose OK or Cancel.
    if ((edit.PropPages() & kSelectableMask) == 0) return false;
    PropertiesDialog dialog(edit, parent);
    dialog.exec();
    return true;
}

}  // namespace tolvar::quillo
