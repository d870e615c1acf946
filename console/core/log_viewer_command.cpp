/*
 * Finds the log file the viewer opens and starts the viewer on it. LogFileToView derives the
 * current period's file from the application's journal settings and falls back to a file dialog
 * opened in that folder. StartLogViewer launches the viewer program from the console's folder and
 * turns a launch failure into a NumberedError.
 */
#include "console/core/log_viewer_command.h"

#include "console/core/settings_model.h"
#include "console/core/console_errors.h"
#include "platform/ansi_text.h"
#include "platform/process.h"

namespace tolvar::console {

std::optional<std::string> LogFileToView(const tolvar::xml::ElementRef& application, std::int32_t appId,
                                         ConsoleContext& context) {
    // Only what names the file: the log folder is asked for even when files are off.
    const auto journal = requireChild(application, "Jounal");
    const std::string folder = childText(journal, {"FileDir"});
    const auto period = static_cast<std::int32_t>(journalPeriodOf(toInteger(childText(journal, {"SaveInterVal"}))));
    // The log is dated by the context's clock, so a test that supplies its own Clock chooses which
    // period's file is named.
    const clsLog log([&context] { return context.clock.today(); });
    const std::string current = log.GetCurLogFilePath(folder, period, GetNotifyId(appId));
    if (fileExists(current)) return current;

    const std::string picked = context.files.open({kLogFileFilter, folder, ""});
    // A picked path that does not exist is treated like a cancel.
    if (picked.empty() || !fileExists(picked)) return std::nullopt;
    return picked;
}

void StartLogViewer(const std::string& appPath, const std::string& logFile) {
    try {
        startDetached({appPath + kLogViewerProgram, logFile});
    } catch (const ProcessError& error) {
        throw NumberedError(error_number::FileNotFound, kConsoleSource, error.what());
    }
}

}  // namespace tolvar::console
