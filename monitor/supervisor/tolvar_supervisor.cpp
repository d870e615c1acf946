// tolvar-supervisor: the machine's service control manager. Runs as the
// engines' account (the unit tolvar.service starts it), starts the automatic
// services side by side while it already carries out the requests of
// tolvar-sc, the console and Pingra from its socket, tells the engines when
// their settings change, and stops every service when it is stopped.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <string>
#include <vector>

#include "platform/own_program.h"
#include "services/boot_starts.h"
#include "monitor/supervisor/give_up_mail.h"
#include "monitor/supervisor/reload_notifier.h"
#include "services/service_table.h"
#include "settings/server_values.h"
#include "monitor/supervisor/supervisor_server.h"
#include "platform/file_tail.h"
#include "platform/places.h"
#include "platform/program_version.h"
#include "platform/registry.h"
#include "services/service_manager.h"
#include "platform/signal_fd.h"
#include "platform/reload_cause.h"
#include "services/supervisor_boot.h"
#include "platform/unique_fd.h"

namespace {

namespace fs = std::filesystem;

// Automatic services started side by side. Each start holds its thread
// through the settle time of its program, which is waiting, not work.
constexpr std::size_t kBootConcurrency = 48;

constexpr const char* kUsage =
    "usage: tolvar-supervisor [--state DIR] [--runtime DIR]\n"
    "       tolvar-supervisor [--state DIR] --gave-up NAME\n";

constexpr const char* kHelp =
    "Runs the services of the machine's service table (HKLM.db in the state\n"
    "folder, default /var/lib/tolvar): starts every automatic service, while it\n"
    "takes requests on RUNTIME/supervisor.sock (default /run/tolvar) from root,\n"
    "its own account and members of tolvar-admin; tells the running engines\n"
    "with a SIGHUP when SYSTEM201 is replaced or their registry values change;\n"
    "SIGTERM stops every service and ends it. Service locks and keeper state go\n"
    "to RUNTIME/services, service logs to services/ in the state folder.\n"
    "\n"
    "  --gave-up NAME  mails AdminMail that monitoring of service NAME has\n"
    "                  stopped, with its last log lines (a supervisor runs this)\n";

struct Options {
    fs::path state = tolvar::machine::kState;
    fs::path runtime = tolvar::machine::kRuntime;
    std::string gaveUp;

    // Always the machine's: other folders only stand in for its own.
    tolvar::Places places() const {
        tolvar::Places places;
        places.mode = tolvar::PlacesMode::Machine;
        places.machineStore = places.userStore = places.settings = state;
        places.runtime = runtime;
        places.journals = tolvar::machine::kLogs;
        return places;
    }
};

// Called from the boot's threads and the settings' watch too.
void log(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << "tolvar-supervisor: " + line + "\n" << std::flush;
}

// The places the engines find: they inherit this process's environment.
tolvar::Places enginePlaces(const Options& options) {
    try {
        return tolvar::placesOfProcess();
    } catch (const std::invalid_argument& error) {
        log(std::string("the engines cannot run here: ") + error.what());
        return options.places();
    }
}

// Starts the automatic services on threads of their own, logging each outcome.
void bootAll(tolvar::services::ServiceControl& services, std::stop_token stop) {
    const auto started = std::chrono::steady_clock::now();
    std::size_t running = 0;
    for (const auto& outcome : tolvar::services::startAutomatic(services, kBootConcurrency, stop)) {
        if (outcome.error) {
            log("cannot start " + outcome.name + ": " + outcome.error->what());
        } else {
            log("started " + outcome.name);
            ++running;
        }
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", seconds);
    log("started " + std::to_string(running) + " automatic services in " + took + " s");
}

// The boot, in a process and a session of its own: the scheduler shares the
// processors between sessions first, so that the requests wait behind none
// of the starts. Made before the supervisor has any thread. It tells its
// starts on told, the writing end of a BootPipe.
class BootProcess {
public:
    BootProcess(const Options& options, const tolvar::services::ServiceManagerOptions& managerOptions, int told) {
        const pid_t supervisor = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error(std::string("cannot start the boot: fork: ") + std::strerror(errno));
        if (pid == 0) run(options, managerOptions, supervisor, told);
        pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        reaper_ = std::jthread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        });
    }
    // A stop during the boot starts no further service, and waits for the starts under way.
    ~BootProcess() {
        if (pidFd_.get() >= 0) ::syscall(SYS_pidfd_send_signal, pidFd_.get(), SIGTERM, nullptr, 0);
    }

private:
    [[noreturn]] static void run(const Options& options, const tolvar::services::ServiceManagerOptions& managerOptions,
                                 pid_t supervisor, int told) {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a supervisor killed outright starts nothing further
        if (::getppid() != supervisor) ::_exit(1);  // ... nor one killed before that was asked
        int status = 0;
        try {
            const sigset_t ending = tolvar::blockedSignals({SIGTERM, SIGINT});  // blocked since the supervisor's start
            std::stop_source stopping;
            std::thread([ending, stopping]() mutable {
                int signal = 0;
                ::sigwait(&ending, &signal);
                stopping.request_stop();
            }).detach();
            tolvar::RegistryRoots roots(options.places());
            tolvar::services::ServiceManager services(roots.localMachine(), managerOptions);
            tolvar::services::ToldStarts toldStarts(services, told);
            bootAll(toldStarts, stopping.get_token());
        } catch (const std::exception& error) {
            log(std::string("the boot failed: ") + error.what());
            status = 1;
        }
        // What the supervisor opened before the fork is its own: nothing of it is closed here.
        ::_exit(status);
    }

    tolvar::UniqueFd pidFd_;
    std::jthread reaper_;  // declared last: joined first, once the boot has ended
};

fs::path selfProgram() {
    const fs::path self = tolvar::ownProgramFile();
    return self.empty() ? fs::path("tolvar-supervisor") : self;
}

// The folder for locks and state; setgid, so what is made inside keeps the group.
void makeRuntimeFolders(const fs::path& runtime) {
    fs::create_directories(runtime / "services");
    ::chmod((runtime / "services").c_str(), 02770);
}

int mailGaveUp(const Options& options) {
    tolvar::RegistryRoots roots(options.places());
    tolvar::services::ServiceManager services(roots.localMachine());
    const auto logFile = services.logFile(options.gaveUp);
    const auto lines = logFile ? tolvar::lastLinesOf(*logFile, tolvar::supervisor::kGiveUpLogLines)
                               : std::vector<std::string>{};
    log(tolvar::supervisor::mailGiveUp(tolvar::settings::readMailServer(roots.localMachine()), options.gaveUp,
                                       lines));
    return 0;
}

// The table follows two processes of each service by a descriptor: as many
// as the account may have, not the 1 024 a service manager gives by default.
void allowManyDescriptors() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
}

int serve(const Options& options) {
    const tolvar::UniqueFd stopFd = tolvar::daemonStopSignals();
    allowManyDescriptors();

    makeRuntimeFolders(options.runtime);
    const tolvar::services::ServiceManagerOptions managerOptions{
        options.runtime, {selfProgram().string(), "--state", options.state.string(), "--gave-up"}};
    tolvar::RegistryRoots roots(options.places());
    tolvar::services::ServiceManager services(roots.localMachine(), managerOptions);
    // What list answers from, read before the boot begins; its thread
    // begins with the first answer, after the boot's fork.
    tolvar::services::ServiceTable table(services);
    const fs::path socket = tolvar::supervisorSocketOf(options.places());
    tolvar::supervisor::SupervisorServer server(table, socket, tolvar::supervisor::PeerPolicy::ofProcess(), log);
    log("listening on " + socket.string());
    {
        // The boot writes through a connection of its own, so that the requests
        // never wait behind its writes (a checkpoint syncs the store to disk).
        tolvar::services::BootPipe pipe;
        const BootProcess booting(options, managerOptions, pipe.writing.get());
        pipe.writing.reset();  // the boot's alone, so that its end closes the pipe
        table.followBoot(std::move(pipe.reading));
        const tolvar::supervisor::ReloadNotifier reloads(options.places(), enginePlaces(options), log);
        server.run(stopFd.get());
    }

    int result = 0;
    for (const auto& outcome : tolvar::services::stopEvery(services)) {
        if (outcome.error) {
            log("cannot stop " + outcome.name + ": " + outcome.error->what());
            result = 1;
        } else if (outcome.status->currentState != tolvar::services::ServiceState::Stopped) {
            log(outcome.name + " did not stop in time; it is " + tolvar::services::serviceStateName(outcome.status->currentState));
            result = 1;
        } else {
            log("stopped " + outcome.name);
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (tolvar::answeredHelpOrVersion(args, "tolvar-supervisor", std::string(kUsage) + '\n' + kHelp, std::cout)) return 0;
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i + 1 == args.size() || (arg != "--state" && arg != "--runtime" && arg != "--gave-up")) {
            std::cerr << kUsage;
            return 2;
        }
        const std::string& value = args[++i];
        if (arg == "--state") options.state = value;
        else if (arg == "--runtime") options.runtime = value;
        else options.gaveUp = value;
    }
    tolvar::applyFileModes(options.places());
    // Before any thread: the services it starts inherit it, and their engines
    // leave the following of their files to this supervisor's watch.
    if (options.gaveUp.empty()) ::setenv(tolvar::kChangesToldVariable, "1", 1);
    try {
        return options.gaveUp.empty() ? serve(options) : mailGaveUp(options);
    } catch (const std::exception& e) {
        log(e.what());
        return 1;
    }
}
