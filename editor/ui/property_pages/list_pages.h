#pragma once
// The pages of the two word lists: unsplittable words and highlight rules.
#include <memory>

#include "editor/ui/property_pages/property_page.h"

namespace tolvar::quillo {

std::unique_ptr<PropertyPage> createFaceWrapPage(Edit& edit, QWidget* parent);
std::unique_ptr<PropertyPage> createHilitePage(Edit& edit, QWidget* parent);

}  // namespace tolvar::quillo
