#pragma once
// The template part of the settings document ("Initialize"), which new
// applications and saved ones are made from. A file edited by hand may lack
// a part: the administrator is told which, not that an object is missing.
#include <string>

#include "xmldoc/TarnXmlElement.h"

namespace tolvar::console {

// Initialize/<name>; raises "SYSTEM201 に Initialize/<name> がありません" when missing.
tolvar::xml::ElementRef requireTemplateChild(const tolvar::xml::ElementRef& initialize, const std::string& name);

}  // namespace tolvar::console
