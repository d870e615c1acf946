#include "editor/ui/property_pages/PropertiesDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "editor/ui/Edit.h"
#include "editor/ui/property_pages/form_pages.h"
#include "editor/ui/property_pages/keyboard_page.h"
#include "editor/ui/property_pages/list_pages.h"
#include "editor/ui/property_pages/show_page.h"

namespace tolvar::quillo {

namespace {

constexpr long kSelectableMask = 0x1FF;

}  // namespace

std::unique_ptr<PropertyPage> createPropertyPage(PageKind kind, Edit& edit, QWidget* parent) {
    switch (kind) {
    case PageKind::FaceWrap: return createFaceWrapPage(edit, parent);
    case PageKind::Hilite: return createHilitePage(edit, parent);
    case PageKind::Show: return std::make_unique<ShowPage>(edit, parent);
    case PageKind::Keyboard: return std::make_unique<KeyboardPage>(edit, parent);
    default: return createFormPage(kind, edit, parent);
    }
}

PropertiesDialog::PropertiesDialog(Edit& edit, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PropertiesDialog"));
    setWindowTitle(edit.PropTitle());
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("pages"));
    layout->addWidget(tabs_);
    for (int bit = 0; bit < 9; ++bit) {
        if (!(edit.PropPages() & (1L << bit))) continue;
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
    if ((edit.PropPages() & kSelectableMask) == 0) return false;
    PropertiesDialog dialog(edit, parent);
    dialog.exec();
    return true;
}

}  // namespace tolvar::quillo
