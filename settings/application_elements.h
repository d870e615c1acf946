#pragma once
// Application elements of the settings document: new ones from the template
// or as copies, their Id and default log folder, and adding them to the list.
#include <cstdint>
#include <string>

#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {

// A detached deep copy of an element, made through its whole XML text.
tolvar::xml::ElementRef DeepCopyElement(const tolvar::xml::ElementRef& from);
// A detached deep copy of "Initialize"/"Application".
tolvar::xml::ElementRef NewApplicationElement(const tolvar::xml::ElementRef& initialize);
// A detached deep copy of application `index` (from 1) with an empty name.
tolvar::xml::ElementRef CopyApplicationElement(const tolvar::xml::ElementRef& applications, std::int32_t index);

// Gives a new element the Id after "MaxIndex" (read with the default "1") and
// the log folder journalsFolder (ending in "/") + its notify id; returns the
// Id. "MaxIndex" itself changes only when the application is added.
std::int32_t AssignNewApplicationId(const tolvar::xml::ElementRef& application, const tolvar::xml::ElementRef& applications,
                                    const std::string& journalsFolder);
// Appends a saved new application and records its Id as "MaxIndex".
void AddApplication(const tolvar::xml::ElementRef& applications, const tolvar::xml::ElementRef& application,
                    std::int32_t id);

}  // namespace tolvar::settings
