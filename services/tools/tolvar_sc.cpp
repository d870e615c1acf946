// tolvar-sc: the service control manager from the command line.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/json_string.h"
#include "platform/program_version.h"
#include "services/service_manager.h"
#include "services/supervisor_boot.h"
#include "services/supervisor_client.h"

namespace services = tolvar::services;

namespace {

// Printed on bad usage and at the head of --help.
constexpr const char* kUsage =
    "usage: tolvar-sc list [--json]\n"
    "       tolvar-sc query NAME\n"
    "       tolvar-sc create [--start auto|demand] NAME PROGRAM [ARG...]\n"
    "       tolvar-sc delete NAME\n"
    "       tolvar-sc start|stop|pause|continue NAME\n"
    "       tolvar-sc boot\n"
    "       tolvar-sc stop-all\n";

constexpr const char* kHelp =
    "Controls the services of the Tolvar service table (the registry key\n"
    "HKLM\\SYSTEM\\CurrentControlSet\\Services).\n"
    "\n"
    "  list        every service with its state; with --json one JSON array of\n"
    "              {\"name\", \"state\", \"state_name\", \"pid\"} (pid null when none runs)\n"
    "  query       the state of one service: 1 STOPPED, 2 START_PENDING, 3 STOP_PENDING, 4 RUNNING, 7 PAUSED\n"
    "  create      registers a service that runs PROGRAM with its ARGs; --start auto\n"
    "              makes it start at boot, demand (the default) only when asked\n"
    "  delete      removes a stopped service\n"
    "  start       starts the service and waits until its program has run for a moment;\n"
    "              a program that ends at once is a failed start\n"
    "  stop        stops the service (SIGTERM, then SIGKILL after its StopTimeout,\n"
    "              at most 20 s) and waits for the end\n"
    "  pause       suspends the service (SIGSTOP); continue resumes it (SIGCONT)\n"
    "  boot        starts every automatic service that is not running\n"
    "  stop-all    stops every running service and waits for them all\n"
    "\n"
    "On an installed machine every request goes to the machine's supervisor\n"
    "(tolvar-supervisor, on /run/tolvar/supervisor.sock), which runs the services\n"
    "as the account tolvar for root and the members of tolvar-admin; the table\n"
    "lives in /var/lib/tolvar. Otherwise (TOLVAR_MODE=account, or a TOLVAR_*_DIR\n"
    "set) tolvar-sc runs them itself, on the table in $TOLVAR_REGISTRY_DIR, else\n"
    "$XDG_STATE_HOME/tolvar (~/.local/state/tolvar). A service's output goes to\n"
    "services/NAME.log beside the table.\n"
    "\n"
    "Exit status: 0 done, 1 the service manager refused or failed (the error\n"
    "number of the Windows service control manager is shown), 2 bad usage,\n"
    "3 the registry store could not be used.\n"
    "\n"
    "  --help      this text\n"
    "  --version   the version\n";

// 2 is the exit status for bad usage.
int usage() {
    std::cerr << kUsage;
    return 2;
}

// The state's number, then its name.
std::string stateText(const services::ServiceStatus& status) {
    return std::to_string(static_cast<int>(status.currentState)) + " " + services::serviceStateName(status.currentState);
}

// One line of standard error in one write, so that the lines of several
// tolvar-sc running at once into one file do not mix.
int complain(const std::string& text, int status = 1) {
    // The whole line is built first and written in one insertion.
    std::cerr << "tolvar-sc: " + text + "\n";
    return status;
}

int failure(const std::string& verb, const services::ServiceError& e) {
    // For example "stop: NAME: the service does not exist (error 1060)".
    return complain(verb + ": " + e.what() + " (error " + std::to_string(e.code()) + ")");
}

// Zero when the service reached STOPPED, else says where it stays.
int reportStopped(const std::string& name, const services::ServiceStatus& status) {
    if (status.currentState == services::ServiceState::Stopped) return 0;
    // A service still running or pending after the wait gives exit 1 with the RequestTimeout code.
    return complain("stop: " + name + ": the service did not stop in time; it is still " + stateText(status) +
                    " (error " + std::to_string(services::ServiceError::RequestTimeout) + ")");
}

int stop(services::ServiceControl& manager, const std::string& name) {
    try {
        // stop only asks; the wait for the end follows.
        manager.stop(name);
    } catch (const services::ServiceError& e) {
        return failure("stop", e);
    }
    // Polls while the service is StopPending and prints whatever state it ends in.
    services::ServiceStatus status = services::waitWhilePending(manager, name, services::ServiceState::StopPending);
    std::cout << stateText(status) << '\n';
    return reportStopped(name, status);
}

int boot(services::ServiceControl& manager) {
    int result = 0;
    for (const auto& outcome : services::startAutomatic(manager)) {
        // Each outcome holds either an error or a status; one failure makes the exit 1, but the
        // others are still reported.
        if (outcome.error) result = failure("boot", *outcome.error);
        else std::cout << outcome.name << '\t' << stateText(*outcome.status) << '\n';
    }
    return result;
}

int stopAll(services::ServiceControl& manager) {
    int result = 0;
    for (const auto& outcome : services::stopEvery(manager)) {
        if (outcome.error) {
            result = failure("stop-all", *outcome.error);
            continue;
        }
        std::cout << outcome.name << '\t' << stateText(*outcome.status) << '\n';
        // A service that came out of stopEvery in any state but STOPPED also makes the exit 1.
        if (reportStopped(outcome.name, *outcome.status) != 0) result = 1;
    }
    return result;
}

int pauseOrContinue(services::ServiceControl& manager, const std::string& verb, const std::string& name) {
    try {
        // Any verb other than "pause" resumes; run passes only "pause" or "continue".
        verb == "pause" ? manager.pause(name) : manager.resume(name);
    } catch (const services::ServiceError& e) {
        return failure(verb, e);
    }
    // The signal takes effect at the kernel's pace; give it a moment to show.
    services::ServiceState wanted = verb == "pause" ? services::ServiceState::Paused : services::ServiceState::Running;
    services::ServiceStatus status;
    // Up to 50 polls 10 ms apart, about half a second; a service that vanished reads as a default
    // status.
    for (int i = 0; i < 50; ++i) {
        status = manager.query(name).value_or(services::ServiceStatus{});
        if (status.currentState == wanted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cout << stateText(status) << '\n';
    if (status.currentState == wanted) return 0;
    return complain(verb + ": " + name + ": the service did not become " + services::serviceStateName(wanted) + "; it is " +
                    stateText(status));
}

int create(services::ServiceControl& manager, std::vector<std::string> args) {
    services::StartType startType = services::StartType::Demand;
    // --start is recognised only as the first argument and consumes the value after it.
    if (!args.empty() && args[0] == "--start") {
        if (args.size() < 2 || (args[1] != "auto" && args[1] != "demand")) {
            complain("create: --start takes auto or demand");
            return usage();
        }
        startType = args[1] == "auto" ? services::StartType::Automatic : services::StartType::Demand;
        args.erase(args.begin(), args.begin() + 2);
    }
    // After the option a name and a program are both required.
    if (args.size() < 2) return usage();
    try {
        manager.create(args[0], std::vector<std::string>(args.begin() + 1, args.end()), {}, startType);
    } catch (const services::ServiceError& e) {
        return failure("create", e);
    }
    return 0;
}

std::string listJson(const std::vector<std::pair<std::string, services::ServiceStatus>>& services) {
    std::string json = "[";
    for (const auto& [name, status] : services) {
        // A comma goes before every element except the first, which is found by the array still
        // being just "[".
        if (json.size() > 1) json += ',';
        json += "{\"name\":" + tolvar::jsonString(name) +
                ",\"state\":" + std::to_string(static_cast<int>(status.currentState)) +
                ",\"state_name\":" + tolvar::jsonString(services::serviceStateName(status.currentState)) +
                ",\"pid\":" + (status.pid > 0 ? std::to_string(status.pid) : "null") + "}";
    }
    return json + "]";
}

int run(const std::vector<std::string>& args) {
    // Help and version are answered before the verb is checked.
    if (tolvar::answeredHelpOrVersion(args, "tolvar-sc", std::string(kUsage) + '\n' + kHelp, std::cout)) return 0;
    if (args.empty()) return usage();
    const std::string& verb = args[0];
    static const std::vector<std::string> verbs = {"list", "query", "create", "delete", "start", "stop",
                                                   "pause", "continue", "boot", "stop-all"};
    // An unknown verb is refused before the places are resolved or the registry is opened.
    if (std::find(verbs.begin(), verbs.end(), verb) == verbs.end()) {
        complain("unknown command: " + verb);
        return usage();
    }
    const tolvar::Places places = tolvar::placesOfProcessOrExit("tolvar-sc");
    tolvar::applyFileModes(places);
    tolvar::RegistryRoots roots(places);
    // Every request below goes through this one ServiceControl.
    const std::unique_ptr<services::ServiceControl> control = services::serviceControlFor(places, roots);
    services::ServiceControl& manager = *control;
    // --json is accepted only as the single argument after list; list with any other argument
    // falls through to usage.
    if (verb == "list" && args.size() == 2 && args[1] == "--json") {
        std::cout << listJson(manager.queryAll()) << '\n';
        return 0;
    }
    // list, boot and stop-all take no name; any other verb given alone is bad usage.
    if (args.size() == 1) {
        if (verb == "list") {
            for (const auto& [name, status] : manager.queryAll()) std::cout << name << '\t' << stateText(status) << '\n';
            return 0;
        }
        if (verb == "boot") return boot(manager);
        if (verb == "stop-all") return stopAll(manager);
        return usage();
    }
    if (verb == "create") return create(manager, std::vector<std::string>(args.begin() + 1, args.end()));
    // All remaining verbs take exactly one name.
    if (args.size() != 2) return usage();
    const std::string& name = args[1];
    if (verb == "query") {
        auto status = manager.query(name);
        // An unknown service is an empty optional here and is reported with the DoesNotExist code.
        if (!status) {
            return failure("query", services::ServiceError(services::ServiceError::DoesNotExist, name + ": the service does not exist"));
        }
        std::cout << stateText(*status) << '\n';
        return 0;
    }
    try {
        if (verb == "delete") {
            // remove reports an unknown name by returning false; other refusals throw and are
            // caught below.
            if (manager.remove(name)) return 0;
            return failure("delete", services::ServiceError(services::ServiceError::DoesNotExist, name + ": the service does not exist"));
        }
        if (verb == "start") {
            manager.start(name);
            // The state shown comes from a fresh query, or a default status if the service is
            // gone.
            std::cout << stateText(manager.query(name).value_or(services::ServiceStatus{})) << '\n';
            return 0;
        }
    } catch (const services::ServiceError& e) {
        return failure(verb, e);
    }
    // stop and pauseOrContinue catch their own ServiceError, so they sit outside the try.
    if (verb == "stop") return stop(manager, name);
    if (verb == "pause" || verb == "continue") return pauseOrContinue(manager, verb, name);
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const services::ServiceError& e) {
        // A ServiceError escaping run, such as one from queryAll, is named after the verb.
        return failure(argc > 1 ? argv[1] : "tolvar-sc", e);
    } catch (const std::exception& e) {
        // Any other exception exits with 3.
        return complain(e.what(), 3);
    }
}
