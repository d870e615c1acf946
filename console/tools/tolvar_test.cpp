// TolvarTest: checks whether this machine is set up for monitoring and
// reports each check, as text or in a window.
#include <QApplication>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "console/core/settings_document.h"
#include "console/tools/setup_checks.h"
#include "console/tools/setup_report_window.h"
#include "platform/own_program.h"
#include "platform/program_version.h"

namespace {

// Printed alone to stderr on bad arguments, and joined with kHelp to form the help answer.
constexpr const char* kUsage = "usage: TolvarTest [--window]\n";

constexpr const char* kHelp =
    "Checks whether this machine is set up to monitor web applications and\n"
    "reports each check as a line, OK or NG:\n"
    "\n"
    "  the registry    both stores open, and the machine store takes a write\n"
    "  the engine      Pingra beside this program can run\n"
    "  the services    the supervisor starts, reports and stops a trial service\n"
    "                  (TOLVAR_SETUPTEST, which it removes again)\n"
    "  the channel     a notice sent on the notice channel arrives\n"
    "  the mail server SmtpIp and SmtpPort of HKLM\\SOFTWARE\\TARN\\TOLVAR greet;\n"
    "                  with SmtpUser set it takes the engine's login, whose password\n"
    "                  file only the engine's account reads: check it as that account\n"
    "                  (sudo -u tolvar TolvarTest)\n"
    "\n"
    "  --window        show the report in a window instead of printing it\n"
    "\n"
    "On an installed machine the registry is /var/lib/tolvar and the channel\n"
    "/run/tolvar. Per account (TOLVAR_MODE=account, or not installed): the registry\n"
    "$TOLVAR_REGISTRY_DIR, else ~/.local/state/tolvar; the channel $TOLVAR_RUNTIME_DIR,\n"
    "else $XDG_RUNTIME_DIR/tolvar, else ~/.local/state/tolvar/run.\n"
    "Exit status: 0 every check passed, 1 one failed, 2 bad usage.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace tolvar::console;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Places are resolved before the help check, so this runs even for --help or --version.
    const tolvar::Places places = tolvar::placesOfProcessOrExit("TolvarTest");
    if (tolvar::answeredHelpOrVersion(args, "TolvarTest", std::string(kUsage) + '\n' + kHelp, std::cout)) return 0;
    // Only the exact single argument "--window" selects the window; any other argument list that
    // is not empty, such as "--window extra", ends with status 2.
    const bool window = args.size() == 1 && args[0] == "--window";
    if (!args.empty() && !window) {
        std::cerr << kUsage;
        return 2;
    }

    // The program's folder, where the engine lies too.
    const std::string self = tolvar::ownProgramFile().string();
    // The checks run before the output mode is chosen, so the window and the text show the same
    // results.
    const std::vector<CheckResult> results =
        runSetupChecks({places.machineStore.string(), places.userStore.string(), appPathOf(self), places.runtime,
                        places.mode});
    bool allPassed = true;
    // allPassed stays true only if every result is ok; an empty result list counts as all passed
    // and exits 0.
    for (const CheckResult& result : results) allPassed = allPassed && result.ok;

    if (window) {
        // The QApplication is created only in window mode, so the text report constructs no Qt
        // application.
        QApplication app(argc, argv);
        SetupReportWindow report(results);
        // exec blocks until the window closes; its return value is ignored, and the exit status
        // still comes from the checks.
        report.exec();
    } else {
        for (const CheckResult& result : results) std::cout << reportLine(result) << '\n';
    }
    // Matches the help text: 0 when all passed, 1 when any failed.
    return allPassed ? 0 : 1;
}
