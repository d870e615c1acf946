/*
 * Decides where stores, settings, runtime files and journals lie, from environment variables and
 * from whether the machine-wide state folder exists. placesEnvironmentOfProcess captures the
 * variables, and placesFor turns them into Places without touching the file system.
 * placesOfProcess joins the two with machineInstalled. Machine mode uses the fixed machine paths,
 * while account mode builds paths under the XDG folders or the home folder, each of which a
 * TOLVAR_ variable can override.
 */
#include "platform/places.h"

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace tolvar {

namespace fs = std::filesystem;

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// With HOME unset, the current directory is used, so the paths become relative.
fs::path homeFolder(const PlacesEnvironment& environment) { return environment.home.empty() ? "." : environment.home; }

fs::path accountStore(const PlacesEnvironment& environment) {
    if (!environment.xdgStateHome.empty()) return fs::path(environment.xdgStateHome) / "tolvar";
    return homeFolder(environment) / ".local" / "state" / "tolvar";
}

fs::path accountConfig(const PlacesEnvironment& environment) {
    if (!environment.xdgConfigHome.empty()) return fs::path(environment.xdgConfigHome) / "tolvar";
    return homeFolder(environment) / ".config" / "tolvar";
}

bool namesAFolder(const PlacesEnvironment& environment) {
    return !environment.registryDir.empty() || !environment.settingsDir.empty() || !environment.runtimeDir.empty();
}

}  // namespace

PlacesEnvironment placesEnvironmentOfProcess() {
    // Brace initialization fills the members in order, so this order must follow
    // PlacesEnvironment's members.
    return {variable("TOLVAR_MODE"),     variable("TOLVAR_REGISTRY_DIR"), variable("TOLVAR_SETTINGS_DIR"),
            variable("TOLVAR_RUNTIME_DIR"), variable("XDG_RUNTIME_DIR"),  variable("XDG_STATE_HOME"),
            variable("XDG_CONFIG_HOME"),    variable("HOME")};
}

Places placesFor(const PlacesEnvironment& environment, bool machineInstalled) {
    const std::string& mode = environment.mode;
    if (!mode.empty() && mode != "account" && mode != "machine")
        throw std::invalid_argument("TOLVAR_MODE is \"account\" or \"machine\", not \"" + mode + "\"");
    // An explicit mode wins. With no mode, any TOLVAR_ folder variable forces account mode, even
    // on an installed machine.
    const bool machineWide = mode == "machine" || (mode.empty() && !namesAFolder(environment) && machineInstalled);

    Places places;
    const fs::path ownStore = accountStore(environment);
    places.userStore = ownStore;
    places.userConfig = accountConfig(environment);
    if (machineWide) {
        places.mode = PlacesMode::Machine;
        places.machineStore = places.settings = machine::kState;
        places.runtime = machine::kRuntime;
        places.journals = machine::kLogs;
        return places;
    }
    places.mode = PlacesMode::Account;
    if (!environment.registryDir.empty()) places.userStore = environment.registryDir;
    places.machineStore = places.userStore;
    // Beside the account's store rather than the programs, which may be a build tree.
    places.journals = places.machineStore / "Log";
    // In account mode, settings stays empty when TOLVAR_SETTINGS_DIR is unset.
    places.settings = environment.settingsDir;
    // With no TOLVAR_RUNTIME_DIR and XDG_RUNTIME_DIR=/run/user/1000, runtime is
    // /run/user/1000/tolvar.
    if (!environment.runtimeDir.empty()) places.runtime = environment.runtimeDir;
    else if (!environment.xdgRuntimeDir.empty()) places.runtime = fs::path(environment.xdgRuntimeDir) / "tolvar";
    else places.runtime = places.userStore / "run";
    return places;
}

bool machineInstalled() {
    struct stat status {};
    return ::stat(machine::kState, &status) == 0 && S_ISDIR(status.st_mode);
}

Places placesOfProcess() { return placesFor(placesEnvironmentOfProcess(), machineInstalled()); }

Places placesOfProcessOrExit(const char* program) {
    try {
        return placesOfProcess();
    } catch (const std::invalid_argument& error) {
        std::cerr << program << ": " << error.what() << '\n';
        std::exit(2);
    }
}

fs::path supervisorSocketOf(const Places& places) { return places.runtime / "supervisor.sock"; }

void applyFileModes(const Places& places) {
    // umask 007 gives new files and folders no permissions for others, while the owner and the
    // group keep theirs.
    if (places.mode == PlacesMode::Machine) ::umask(007);
}

}  // namespace tolvar
