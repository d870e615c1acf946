// Pingra: the monitoring service of one application. "-i ID" registers the
// service TOLVARAPPnnnn of application ID, "-u ID" removes it; the service
// runs "Pingra --service ID", the engine that watches the application.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "monitor/core/destinations/test_alert.h"
#include "monitor/engine/engine.h"
#include "platform/host_name.h"
#include "platform/own_program.h"
#include "platform/program_version.h"
#include "platform/reload_cause.h"
#include "services/supervisor_client.h"
#include "settings/destinations.h"
#include "settings/notify_id.h"
#include "settings/server_values.h"
#include "settings/settings_folder.h"

namespace {

constexpr const char* kServiceSwitch = "--service";
constexpr const char* kTestAlertSwitch = "--test-alert";
constexpr const char* kUsage = "usage: Pingra -i ID | -u ID | --service ID | --test-alert ID | --help | --version\n";

struct Request {
    std::string action;  // "-i", "-u", kServiceSwitch or kTestAlertSwitch
    std::int32_t id = 0;
};

// The console builds one command line, program & " -i" & " " & id; whether it
// reaches us split at spaces or not, the words are the same.
std::optional<Request> parse(const std::vector<std::string>& words) {
    if (words.size() != 2) return std::nullopt;
    if (words[0] != "-i" && words[0] != "-u" && words[0] != kServiceSwitch && words[0] != kTestAlertSwitch) return std::nullopt;
    auto id = tolvar::settings::applicationIdOf(words[1]);
    if (!id) return std::nullopt;
    return Request{words[0], *id};
}

std::vector<std::string> wordsOf(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::size_t start = 0;
        while (start < arg.size()) {
            std::size_t end = arg.find_first_of(" \t", start);
            if (end == std::string_view::npos) end = arg.size();
            if (end > start) words.emplace_back(arg.substr(start, end - start));
            start = end + 1;
        }
    }
    return words;
}

// TOLVAR_MAIL_RETRY_MS shortens the first wait before a mail is tried again (tests, trials).
tolvar::monitor::RetryPolicy mailRetryPolicy(const char* firstWaitMs) {
    tolvar::monitor::RetryPolicy policy;
    if (firstWaitMs) {
        const long ms = std::strtol(firstWaitMs, nullptr, 10);
        if (ms > 0) policy.firstWait = std::chrono::milliseconds(ms);
    }
    return policy;
}

constexpr const char* kHelp =
    "\n"
    "  -i ID          register the monitoring service TOLVARAPPnnnn of application ID\n"
    "  -u ID          remove it (refused while it runs)\n"
    "  --service ID   watch application ID: what the service runs\n"
    "  --test-alert ID  send a test alert to every destination of application ID\n"
    "                 and print each one's answer (tolvar-notify test-alert runs this)\n"
    "\n"
    "The engine reads application ID from the console's SYSTEM201 (in\n"
    "/var/lib/tolvar on an installed machine; else in $TOLVAR_SETTINGS_DIR, else\n"
    "beside the program when that folder is writable, else in ~/.config/tolvar),\n"
    "the mail server (SmtpIp, SmtpPort, AdminMail) and\n"
    "the restart command (RestartCommand)\n"
    "from HKLM\\SOFTWARE\\TARN\\TOLVAR, and listens for heartbeats on the notice\n"
    "channel of TOLVARAPPnnnn. SIGHUP reads the settings again; SIGTERM stops it.\n";

}  // namespace

int main(int argc, char** argv) {
    const auto words = wordsOf(argc, argv);
    if (tolvar::answeredHelpOrVersion(words, "Pingra", std::string(kUsage) + kHelp, std::cout)) return 0;
    auto request = parse(words);
    if (!request) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string name = tolvar::settings::GetNotifyId(request->id);
    const tolvar::Places places = tolvar::placesOfProcessOrExit("Pingra");
    tolvar::applyFileModes(places);
    try {
        tolvar::RegistryRoots registry(places);
        // The console starts it from its own folder and the service runs the path "-i" registered,
        // so the settings file is found beside that path (a link included), else beside the program file.
        const std::filesystem::path self = tolvar::ownProgramAsStarted(argv[0]);
        if (request->action == kTestAlertSwitch) {
            const std::string settingsFile =
                tolvar::settings::settingsFolderOf(places, tolvar::settings::appPathOf(self.parent_path())) +
                tolvar::settings::kSettingsFileName;
            auto app = tolvar::monitor::loadApplication(settingsFile, request->id);
            tolvar::Registry& machine = registry.localMachine();
            if (app.destinations.empty())
                app.destinations = tolvar::settings::machineDestinationsOf(tolvar::settings::readMachineDestinations(machine),
                                                                           settingsFile);
            return tolvar::monitor::runTestAlert(app, tolvar::settings::localMachineName(machine), std::chrono::seconds(20),
                                                 std::cout);
        }
        if (request->action == kServiceSwitch) {
            tolvar::monitor::SteadyEngineClock clock;
            // The console's settings, wherever the console beside this program keeps them.
            // The store is opened on the engine's registry thread, which may wait for it.
            const std::string localMachineStore = (std::filesystem::path(registry.folder()) / "HKLM.db").string();
            return tolvar::monitor::runEngine({localMachineStore, tolvar::settings::settingsFolderOf(places, tolvar::settings::appPathOf(self.parent_path())),
                                               places.runtime,
                                               clock,
                                               mailRetryPolicy(std::getenv("TOLVAR_MAIL_RETRY_MS")),
                                               [](int status) { std::_Exit(status); }, tolvar::channel::accessFor(places.mode),
                                               places.machineStore / "outbox" / name,
                                               {},
                                               std::getenv(tolvar::kChangesToldVariable) != nullptr},
                                              request->id);
        }
        const auto services = tolvar::services::serviceControlFor(places, registry);
        tolvar::services::ServiceControl& manager = *services;
        if (request->action == "-i") {
            if (manager.query(name)) {
                std::cout << name << " is registered already\n";
                return 0;
            }
            // Automatic: monitoring started from the console comes back when the machine starts again.
            manager.create(name, {self.string(), kServiceSwitch, std::to_string(request->id)}, {},
                           tolvar::services::StartType::Automatic);
            return 0;
        }
        if (!manager.remove(name)) {
            std::cerr << "Pingra: " << name << " is not registered\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Pingra: " << name << ": " << e.what() << "\n";
        return 1;
    }
}
