/*
 * Builds and edits the XML elements of watched applications. A new one copies the Application
 * element of the initialize template, and a copy of an existing one loses its name.
 * AssignNewApplicationId then gives it the next id and its log folder, and AddApplication appends
 * it and moves MaxIndex up to that id. The Admins list is rebuilt from recipient rows and read
 * back into them, with three SendMail flags per admin.
 */
#include "console/core/application_elements.h"

#include "console/core/clsProCommFun.h"
#include "console/core/settings_values.h"

namespace tolvar::console {

tolvar::xml::ElementRef DeepCopyElement(const tolvar::xml::ElementRef& from) {
    auto copy = tolvar::xml::TarnXmlElement::Create();
    copy->SetValue(from->value());
    return copy;
}

tolvar::xml::ElementRef NewApplicationElement(const tolvar::xml::ElementRef& initialize) {
    return DeepCopyElement(requireChild(initialize, "Application"));
}

tolvar::xml::ElementRef CopyApplicationElement(const tolvar::xml::ElementRef& applications, std::int32_t index) {
    auto copy = DeepCopyElement(requireChild(applications, index));
    // A cleared name fails the 1-to-50-byte name check of ValidateApplicationSettings until a new
    // name is given.
    setChildText(copy, {"Basic", "Name"}, "");
    return copy;
}

std::int32_t AssignNewApplicationId(const tolvar::xml::ElementRef& application, const tolvar::xml::ElementRef& applications,
                                    const std::string& appPath) {
    // MaxIndex defaults to "1" when absent, so the first id is 2; with MaxIndex "7" the id is 8.
    // The count of children plays no part in the id.
    const double next = toNumber(applications->GetAttribute("MaxIndex", "1")) + 1;
    const std::int32_t id = roundToInteger(next);
    application->SetAttribute("Id", id);
    // The log folder is appPath followed directly by "Log/" and the notify id, so appPath must end
    // in a separator for the folder to lie under it.
    setChildText(application, {"Jounal", "FileDir"}, appPath + "Log/" + clsProCommFun::GetNotifyId(id));
    return id;
}

void AddApplication(const tolvar::xml::ElementRef& applications, const tolvar::xml::ElementRef& application,
                    std::int32_t id) {
    applications->AppendChild(application);
    // MaxIndex becomes the id passed in, so the next AssignNewApplicationId moves past it only
    // when id came from that call.
    applications->SetAttribute("MaxIndex", id);
}

bool RebuildAdmins(const tolvar::xml::ElementRef& application, const tolvar::xml::ElementRef& adminTemplate,
                   const std::vector<RecipientRow>& rows) {
    const auto admins = requireChild(application, "Admins");
    admins->RemoveAllChild();
    for (const auto& row : rows) {
        // Rows without an address are skipped, so they leave no admin element.
        if (row.address.empty()) continue;
        auto admin = DeepCopyElement(adminTemplate);
        setChildText(admin, {"Name"}, row.name);
        setChildText(admin, {"MailAddress"}, row.address);
        for (int k = 0; k < 3; ++k) setChildText(admin, {"SendMail", k + 1}, row.sendMail[k]);
        admins->AppendChild(admin);
    }
    // The result tells whether rows were given, not whether an admin was added: rows that all lack
    // an address still return true.
    return !rows.empty();
}

std::vector<RecipientRow> ReadAdmins(const tolvar::xml::ElementRef& application) {
    std::vector<RecipientRow> rows;
    for (const auto& admin : requireChild(application, "Admins")->children()) {
        RecipientRow row{childText(admin, {"Name"}), childText(admin, {"MailAddress"}), {}};
        for (int k = 0; k < 3; ++k) row.sendMail[k] = childText(admin, {"SendMail", k + 1});
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tolvar::console
