#pragma once
// The pages made only of fields; nothing for the other kinds.
#include <memory>

#include "editor/ui/property_pages/form_page.h"

namespace tolvar::quillo {

std::unique_ptr<PropertyPage> createFormPage(PageKind kind, Edit& edit, QWidget* parent);

}  // namespace tolvar::quillo
