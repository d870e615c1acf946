#pragma once
// The log viewer command: which log file of an application it opens, and the
// start of the log viewer on it.
#include <optional>
#include <string>

#include "console/core/console_context.h"
#include "console/core/program_names.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::console {

inline constexpr const char* kLogFileFilter = "ﾛｸﾞﾌｧｲﾙ (*.log)|*.log|すべて (*.*)|*.*";

// The file of the current period in the application's log folder ("Jounal"
// "FileDir" and "SaveInterVal"); when there is none, the one the user picks
// in that folder. nullopt when the user picks nothing or a file that does not
// exist. Raises when the application lacks its journal settings.
std::optional<std::string> LogFileToView(const tolvar::xml::ElementRef& application, std::int32_t appId,
                                         ConsoleContext& context);

// Starts the log viewer beside the console (appPath ends in "/") on the file,
// detached, without waiting; raises a NumberedError when it cannot be started.
void StartLogViewer(const std::string& appPath, const std::string& logFile);

}  // namespace tolvar::console
