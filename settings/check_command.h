#pragma once
// An application's check as scripts set and read it from a shell
// (`tolvar-notify check ID ...`), in the settings file itself:
//   check ID show                       the arguments that set the check, or "none"
//   check ID http|tcp|none ...          sets it (check_arguments.h)
// The file is written as the console writes it: the whole document, replaced
// atomically; only the application's "Check" element changes, and an
// unchanged check leaves the file as it is.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {

// The application of that Id under "Applications", or none.
tolvar::xml::ElementRef findApplication(const tolvar::xml::ElementRef& applications, std::int32_t id);

// args: from the kind (or "show") on. Exit status: 0 done, 1 failed (no
// such file or application, a file that cannot be written), 2 bad usage
// (said on err; the caller adds the usage line).
int checkCommand(const std::string& settingsFile, std::int32_t id, const std::vector<std::string>& args,
                 std::ostream& out, std::ostream& err);

}  // namespace tolvar::settings
