#pragma once
// The control's size and plain properties as its container keeps them: in a
// property bag (whose byte stream a host stores where it likes) or in the
// current group of a QSettings. Colours, word lists and the keyboard stay
// under the control's registry key.
#include "editor/core/property_bag.h"

class QSettings;

namespace tolvar::quillo {

class Edit;

void savePropertiesTo(const Edit& edit, PropertyBag& bag);
// A property missing from the bag, or of another kind, keeps its value.
void loadPropertiesFrom(Edit& edit, const PropertyBag& bag);

void savePropertiesTo(const Edit& edit, QSettings& settings);
void loadPropertiesFrom(Edit& edit, const QSettings& settings);

}  // namespace tolvar::quillo
