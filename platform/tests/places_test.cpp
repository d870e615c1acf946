/*
 * Checks how placesFor picks machine-wide or per-account folders from an environment and an
 * installed flag, and which paths each choice gives. Each test starts from desktop(), changes a
 * few fields, and compares the resulting Places fields, and in one case the supervisor socket path
 * built from them.
 */
#include "platform/places.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using tolvar::Places;
using tolvar::PlacesEnvironment;
using tolvar::PlacesMode;
using tolvar::placesFor;

// A baseline with only a home and an XDG runtime folder; tests change copies of it, so one case's
// fields never reach the next.
PlacesEnvironment desktop() {
    PlacesEnvironment environment;
    environment.home = "/home/ops";
    environment.xdgRuntimeDir = "/run/user/1000";
    return environment;
}

TEST(Places, WhichModeAndWhy) {
    struct Case {
        const char* what;
        std::string mode, registryDir;
        bool installed;
        PlacesMode expected;
    };
    // Being installed alone picks Machine. A named registry folder pulls an installed run back to
    // Account. An explicit mode wins in either direction.
    const Case cases[] = {
        {"not installed", "", "", false, PlacesMode::Account},
        {"installed", "", "", true, PlacesMode::Machine},
        {"installed, a folder named", "", "/tmp/reg", true, PlacesMode::Account},
        {"installed, asked for the account", "account", "", true, PlacesMode::Account},
        {"asked for the machine", "machine", "", false, PlacesMode::Machine},
    };
    // A fresh desktop() for each case keeps the previous case's mode and registry folder from
    // carrying over.
    for (const auto& c : cases) {
        auto environment = desktop();
        environment.mode = c.mode;
        environment.registryDir = c.registryDir;
        EXPECT_EQ(placesFor(environment, c.installed).mode, c.expected) << c.what;
    }
    auto environment = desktop();
    // The mode text is matched exactly: "Machine" with a capital is rejected with invalid_argument
    // rather than read as machine.
    environment.mode = "Machine";
    EXPECT_THROW(placesFor(environment, true), std::invalid_argument);
}

TEST(Places, MachineWideFoldersAreTheSystemsAndTheUserStoreStaysOwn) {
    // Installed with no overrides gives fixed system folders for the machine, while the user's
    // store and config still come from the home folder.
    const Places places = placesFor(desktop(), true);
    EXPECT_EQ(places.machineStore, "/var/lib/tolvar");
    EXPECT_EQ(places.settings, "/var/lib/tolvar");
    EXPECT_EQ(places.runtime, "/run/tolvar");
    EXPECT_EQ(places.journals, "/var/log/tolvar");
    EXPECT_EQ(places.userStore, "/home/ops/.local/state/tolvar");
    EXPECT_EQ(places.userConfig, "/home/ops/.config/tolvar");
    // The socket path is the runtime folder joined with supervisor.sock.
    EXPECT_EQ(tolvar::supervisorSocketOf(places), "/run/tolvar/supervisor.sock");
}

TEST(Places, AccountFoldersFollowTheEnvironmentAndNeverTmp) {
    auto environment = desktop();
    Places places = placesFor(environment, false);
    EXPECT_EQ(places.machineStore, "/home/ops/.local/state/tolvar");
    EXPECT_EQ(places.userStore, places.machineStore);
    EXPECT_EQ(places.runtime, "/run/user/1000/tolvar");
    // In account mode there are no machine-wide settings, so the field stays empty.
    EXPECT_TRUE(places.settings.empty());
    EXPECT_EQ(places.journals, "/home/ops/.local/state/tolvar/Log") << "never beside the programs";

    // Without an XDG runtime folder, runtime falls back to a run folder under the state home:
    // /home/ops/state + /tolvar/run.
    environment.xdgRuntimeDir.clear();
    environment.xdgStateHome = "/home/ops/state";
    environment.xdgConfigHome = "/home/ops/config";
    places = placesFor(environment, false);
    EXPECT_EQ(places.runtime, "/home/ops/state/tolvar/run");
    EXPECT_EQ(places.userConfig, "/home/ops/config/tolvar");

    // Explicit folders override every derived path even when installed. The registry folder forces
    // account mode, so the user store equals it, and the journals become its Log subfolder.
    environment.registryDir = "/t/reg";
    environment.settingsDir = "/t/set";
    environment.runtimeDir = "/t/run";
    places = placesFor(environment, true);
    EXPECT_EQ(places.machineStore, "/t/reg");
    EXPECT_EQ(places.userStore, "/t/reg");
    EXPECT_EQ(places.settings, "/t/set");
    EXPECT_EQ(places.runtime, "/t/run");
    EXPECT_EQ(places.journals, "/t/reg/Log");
}

}  // namespace
