/*
 * Stores the control and caption that every page shares, and maps a PageKind to its page. Four
 * kinds have their own classes, and every other kind goes to createFormPage.
 */
#include "editor/ui/property_pages/property_page.h"

#include "editor/ui/property_pages/form_pages.h"
#include "editor/ui/property_pages/keyboard_page.h"
#include "editor/ui/property_pages/list_pages.h"
#include "editor/ui/property_pages/show_page.h"

namespace tolvar::quillo {

// The page keeps a reference to the control, so the page must not outlive it.
PropertyPage::PropertyPage(Edit& edit, const QString& caption, QWidget* parent)
    : QWidget(parent), edit_(edit), caption_(caption) {}

std::unique_ptr<PropertyPage> createPropertyPage(PageKind kind, Edit& edit, QWidget* parent) {
    switch (kind) {
    case PageKind::FaceWrap: return createFaceWrapPage(edit, parent);
    case PageKind::Hilite: return createHilitePage(edit, parent);
    case PageKind::Show: return std::make_unique<ShowPage>(edit, parent);
    case PageKind::Keyboard: return std::make_unique<KeyboardPage>(edit, parent);
    default: return createFormPage(kind, edit, parent);
    }
}

}  // namespace tolvar::quillo
