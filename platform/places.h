#pragma once
// Where the system keeps its state. Two modes: each account on its own (a
// developer's build, the tests, a desktop), or one machine-wide installation
// that the package made, shared by the engines' system account, the
// administrators and the web applications. Each program asks once, in main,
// and hands the places down.
#include <filesystem>
#include <string>

namespace tolvar {

enum class PlacesMode { Account, Machine };

struct Places {
    PlacesMode mode = PlacesMode::Account;
    std::filesystem::path machineStore;  // HKLM.db, the service table, services/ (service logs)
    std::filesystem::path userStore;     // HKCU.db: always the account's own
    std::filesystem::path settings;      // SYSTEM201's folder; empty: beside the program, else userConfig
    std::filesystem::path userConfig;    // the account's own settings folder ($XDG_CONFIG_HOME/tolvar)
    std::filesystem::path runtime;       // channel/, engine/, services/ (locks, supervisor state), supervisor.sock
    std::filesystem::path journals;      // a new application's journal folder; empty: Log/ beside the console
};

// The environment variables that choose the places, as a program found them.
struct PlacesEnvironment {
    std::string mode;           // TOLVAR_MODE: "account", "machine" or empty
    std::string registryDir;    // TOLVAR_REGISTRY_DIR
    std::string settingsDir;    // TOLVAR_SETTINGS_DIR
    std::string runtimeDir;     // TOLVAR_RUNTIME_DIR
    std::string xdgRuntimeDir;  // XDG_RUNTIME_DIR
    std::string xdgStateHome;   // XDG_STATE_HOME
    std::string xdgConfigHome;  // XDG_CONFIG_HOME
    std::string home;           // HOME
};

// The machine's fixed names, made by the package.
namespace machine {
inline constexpr const char* kAccount = "tolvar";           // engines and the supervisor run as this account
inline constexpr const char* kAdminGroup = "tolvar-admin";  // administrators; the account is a member too
inline constexpr const char* kAppGroup = "tolvar-app";      // may send heartbeats (the web server's account)
inline constexpr const char* kState = "/var/lib/tolvar";
inline constexpr const char* kLogs = "/var/log/tolvar";
inline constexpr const char* kRuntime = "/run/tolvar";
}  // namespace machine

// The one place that reads those variables.
PlacesEnvironment placesEnvironmentOfProcess();

// Machine mode with TOLVAR_MODE=machine, or when nothing names a folder of
// the account's own and the machine is installed; account mode otherwise.
// Throws std::invalid_argument for any other TOLVAR_MODE.
Places placesFor(const PlacesEnvironment& environment, bool machineInstalled);

// The package made the machine's state folder.
bool machineInstalled();

Places placesOfProcess();
// For a program's main: a bad TOLVAR_MODE ends it with exit status 2 and a
// line "program: why" on standard error.
Places placesOfProcessOrExit(const char* program);

std::filesystem::path supervisorSocketOf(const Places& places);

// In machine mode what a program makes is shared with the administrators'
// group (the machine's folders are setgid) and closed to others: umask 007.
void applyFileModes(const Places& places);

}  // namespace tolvar
