// tolvar-sc: the service control manager from the command line.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"

namespace {

using tolvar::ServiceError;
using tolvar::ServiceManager;
using tolvar::ServiceState;
using tolvar::ServiceStatus;

// Prints the accepted forms to stderr. Its return value 2 becomes the exit status for any
// malformed command line, apart from 1 (service error or no such service) and 3 (other exceptions
// caught in main).
int usage() {
    std::cerr << "usage: tolvar-sc list\n"
                 "       tolvar-sc query NAME\n"
                 "       tolvar-sc create NAME PROGRAM [ARG...]\n"
                 "       tolvar-sc delete NAME\n"
                 "       tolvar-sc start|stop|pause|continue NAME\n";
    return 2;
}

std::string stateText(const ServiceStatus& status) {
    // Shows the state as its numeric enum value, a space, then the name serviceStateName gives it.
    return std::to_string(static_cast<int>(status.currentState)) + " " + serviceStateName(status.currentState);
}

// Waits while the service is in the pending state, as long as it makes progress.
ServiceStatus waitWhile(ServiceManager& manager, const std::string& name, ServiceState pending) {
    // A service that cannot be queried reads as a default ServiceStatus, which ends the loop
    // unless its state equals pending.
    ServiceStatus status = manager.query(name).value_or(ServiceStatus{});
    while (status.currentState == pending) {
        std::uint32_t before = status.checkPoint;
        // Sleeps for the service's own wait hint, but at least 50 ms, so a hint of 0 cannot make
        // the loop spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<std::uint32_t>(status.waitHint, 50)));
        status = manager.query(name).value_or(ServiceStatus{});
        // Gives up when the checkpoint has not risen: checkpoints 3 then 3 end the wait and return
        // the still-pending status.
        if (status.currentState == pending && status.checkPoint <= before) break;
    }
    return status;
}

// Dispatches on the verb in args[0] and checks each form's argument count before acting; any shape
// not matched falls through to usage. Exceptions from the manager reach main.
int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    const std::string& verb = args[0];
    tolvar::RegistryRoots roots(tolvar::defaultRegistryFolder());
    ServiceManager manager(roots.localMachine());
    if (verb == "list" && args.size() == 1) {
        for (const auto& [name, status] : manager.queryAll()) std::cout << name << '\t' << stateText(status) << '\n';
        return 0;
    }
    // Every remaining verb needs NAME. create is matched before the exact-two test because it
    // alone takes further arguments.
    if (args.size() < 2) return usage();
    const std::string& name = args[1];
    if (verb == "create" && args.size() >= 3) {
        // Everything from PROGRAM on becomes the service's command line.
        manager.create(name, std::vector<std::string>(args.begin() + 2, args.end()));
        return 0;
    }
    if (args.size() != 2) return usage();
    if (verb == "query") {
        auto status = manager.query(name);
        if (!status) {
            std::cerr << "tolvar-sc: no such service: " << name << "\n";
            return 1;
        }
        std::cout << stateText(*status) << '\n';
        return 0;
    }
    if (verb == "delete") {
        if (manager.remove(name)) return 0;
        std::cerr << "tolvar-sc: no such service: " << name << "\n";
        return 1;
    }
    if (verb == "start") {
        manager.start(name);
        // Prints the state read once, right after the call, without waiting for it to change.
        std::cout << stateText(manager.query(name).value_or(ServiceStatus{})) << '\n';
        return 0;
    }
    if (verb == "stop") {
        manager.stop(name);
        // Waits through StopPending, so the printed state is the one reached, or the last one seen
        // when progress halted.
        std::cout << stateText(waitWhile(manager, name, ServiceState::StopPending)) << '\n';
        return 0;
    }
    if (verb == "pause" || verb == "continue") {
        verb == "pause" ? manager.pause(name) : manager.resume(name);
        // The signal takes effect at the kernel's pace; give it a moment to show.
        ServiceState wanted = verb == "pause" ? ServiceState::Paused : ServiceState::Running;
        ServiceStatus status;
        // Polls up to 50 times, 10 ms apart (about half a second), and stops early once the wanted
        // state shows; otherwise the last status read is printed.
        for (int i = 0; i < 50; ++i) {
            status = manager.query(name).value_or(ServiceStatus{});
            if (status.currentState == wanted) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::cout << stateText(status) << '\n';
        return 0;
    }
    return usage();
}

}  // namespace

// Passes the arguments after the program name to run. A ServiceError exits 1 and shows its code;
// any other std::exception exits 3.
int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ServiceError& e) {
        std::cerr << "tolvar-sc: " << e.what() << " (" << e.code() << ")\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "tolvar-sc: " << e.what() << "\n";
        return 3;
    }
}
