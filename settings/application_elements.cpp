/*
 * Builds detached application elements and registers them in the "Applications" list. The expected
 * sequence is NewApplicationElement or CopyApplicationElement, then AssignNewApplicationId, then
 * AddApplication; only the last step advances "MaxIndex", so a new element that is never added
 * leaves the list unchanged.
 */
#include "settings/application_elements.h"

#include "settings/notify_id.h"
#include "settings/settings_values.h"

namespace tolvar::settings {

tolvar::xml::ElementRef DeepCopyElement(const tolvar::xml::ElementRef& from) {
    auto copy = tolvar::xml::TarnXmlElement::Create();
    // The copy is made by setting the source's whole XML value, so it shares no nodes with `from`.
    copy->SetValue(from->value());
    return copy;
}

tolvar::xml::ElementRef NewApplicationElement(const tolvar::xml::ElementRef& initialize) {
    return DeepCopyElement(requireChild(initialize, "Application"));
}

tolvar::xml::ElementRef CopyApplicationElement(const tolvar::xml::ElementRef& applications, std::int32_t index) {
    auto copy = DeepCopyElement(requireChild(applications, index));
    // Apart from the cleared name, the copy keeps the source's Id until AssignNewApplicationId
    // replaces it.
    setChildText(copy, {"Basic", "Name"}, "");
    return copy;
}

std::int32_t AssignNewApplicationId(const tolvar::xml::ElementRef& application, const tolvar::xml::ElementRef& applications,
                                    const std::string& journalsFolder) {
    // For example, MaxIndex "7" gives Id 8; with the attribute missing, the default "1" gives 2.
    const double next = toNumber(applications->GetAttribute("MaxIndex", "1")) + 1;
    const std::int32_t id = roundToInteger(next);
    application->SetAttribute("Id", id);
    setChildText(application, {"Jounal", "FileDir"}, journalsFolder + GetNotifyId(id));
    return id;
}

void AddApplication(const tolvar::xml::ElementRef& applications, const tolvar::xml::ElementRef& application,
                    std::int32_t id) {
    applications->AppendChild(application);
    // Records this id rather than a maximum; the result is right because the id came from MaxIndex
    // + 1.
    applications->SetAttribute("MaxIndex", id);
}

}  // namespace tolvar::settings
