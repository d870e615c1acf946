/*
 * Runs the administrator's "window" subcommand against the local-machine registry. "set" joins the
 * remaining words into the window text and stores it, "remove" deletes a named window, and "list"
 * prints every readable window with the span it is in at now, or else its next span. Results go to
 * out, problems to err, and the return value is the exit status.
 */
#include "settings/window_command.h"

#include <stdexcept>

#include "platform/iso_time.h"
#include "settings/maintenance_windows.h"

namespace tolvar::settings {

int windowCommand(Registry& localMachine, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  std::chrono::system_clock::time_point now) {
    if (args.size() >= 4 && args[1] == "set") {
        std::string text;
        // Words after the name are joined with single spaces: {"window","set","n","T","once","x"}
        // gives the text "T once x", so the original spacing is lost.
        for (std::size_t i = 3; i < args.size(); ++i) text += (i > 3 ? " " : "") + args[i];
        try {
            storeMaintenanceWindow(localMachine, args[2], text);
        } catch (const std::invalid_argument& error) {
            err << "tolvar-notify: " << error.what() << '\n';
            return 1;
        }
        return 0;
    }
    if (args.size() == 3 && args[1] == "remove") {
        if (removeMaintenanceWindow(localMachine, args[2])) return 0;
        err << "tolvar-notify: there is no window named " << args[2] << '\n';
        return 1;
    }
    if (args.size() == 2 && args[1] == "list") {
        std::vector<std::string> unusable;
        // Entries that cannot be read are gathered in unusable and reported after the listing, and
        // the command still returns 0.
        for (const MaintenanceWindow& window : readMaintenanceWindows(localMachine, &unusable)) {
            out << window.name << '\t' << window.text;
            if (const auto span = windowAt(window, now)) out << "\tnow until " << isoTime(span->end);
            else if (const auto next = nextWindow(window, now))
                out << "\tnext " << isoTime(next->start) << " to " << isoTime(next->end);
            out << '\n';
        }
        for (const std::string& line : unusable) err << "tolvar-notify: unusable: " << line << '\n';
        return 0;
    }
    // Any other verb or argument count, such as "remove" without a name, returns the usage status.
    return 2;
}

}  // namespace tolvar::settings
