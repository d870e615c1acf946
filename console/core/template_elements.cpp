/*
 * Finds a named child of Initialize, raising a runtime_error that names the settings file and the
 * missing part when Initialize or the child is absent.
 */
#include "console/core/template_elements.h"

#include <stdexcept>

#include "settings/settings_folder.h"

namespace tolvar::console {

tolvar::xml::ElementRef requireTemplateChild(const tolvar::xml::ElementRef& initialize, const std::string& name) {
    if (initialize) {
        if (auto child = initialize->GetChildren(name)) return child;
    }
    throw std::runtime_error(std::string(settings::kSettingsFileName) + " に Initialize/" + name + " がありません");
}

}  // namespace tolvar::console
