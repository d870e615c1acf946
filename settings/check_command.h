#pragma once
// An application's check as scripts set and read it from a shell
// (`tolvar-notify check ID ...`), in the settings file itself:
//   check ID show                       the arguments that set the check, or "none"
//   check ID http|tcp|none ...          sets it (check_arguments.h)
// The file is written as the console writes it: the whole document, replaced
// atomically; only the application's "Check" element changes, and an
// unchanged check leaves the file as it is.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/application_check.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {

// The application of that Id under "Applications", or none.
tolvar::xml::ElementRef findApplication(const tolvar::xml::ElementRef& applications, std::int32_t id);

// What storeCheck did.
enum class CheckStored { Written, Unchanged, NoApplication };

// Gives the application's stored check to make and keeps what it returns as
// the application's "Check" element: the whole document replaced atomically,
// an unchanged check leaving the file as it is. What make throws, and what
// reading or writing the file throws, goes to the caller.
CheckStored storeCheck(const std::string& settingsFile, std::int32_t id,
                       const std::function<ApplicationCheck(const ApplicationCheck& stored)>& make);

// args: from the kind (or "show") on. Exit status: 0 done, 1 failed (no
// such file or application, a file that cannot be written), 2 bad usage
// (said on err; the caller adds the usage line).
int checkCommand(const std::string& settingsFile, std::int32_t id, const std::vector<std::string>& args,
                 std::ostream& out, std::ostream& err);

}  // namespace tolvar::settings
