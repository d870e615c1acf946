// tolvar-notify test-alert: the application's destinations, or the
// machine's, each with its answer.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ansi_text.h"
#include "platform/registry.h"
#include "settings/destinations.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/settings_xml.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/webhook_receiver.h"

namespace tolvar::monitor {
namespace {

using testing::WebhookReceiver;

// The tool runs as a child process, and these variables point its settings, runtime and registry
// folders into one temporary folder.
TEST(TestAlertTool, PostsToTheMachinesDestinationsAndPrintsEachAnswer) {
    tolvar::testing::TempDir dir;
    tolvar::testing::ScopedEnvironment environment;
    environment.set("TOLVAR_MODE", "account");
    environment.set("TOLVAR_SETTINGS_DIR", dir.path().string());
    environment.set("TOLVAR_RUNTIME_DIR", dir.path().string());
    environment.set("TOLVAR_REGISTRY_DIR", (dir.path() / "registry").string());
    // One application with default settings is written to the SYSTEM201 settings file, beside
    // which the machine's destinations file is found.
    writeAnsiText(dir.file("SYSTEM201"), testing::settingsXml({testing::AppSpec{}}));
    // The refusing receiver is given 500 as its answer, and that is what its line must report.
    WebhookReceiver accepting, refusing({500});
    // A Discord-format destination covering all route kinds; "broken" is a copy of it with only
    // the name and URL changed.
    settings::Destination chat{settings::DestinationFormat::Discord, "chat", accepting.url("/hook"), "", "", "", "",
                               settings::kAllRouteKinds};
    settings::Destination broken = chat;
    broken.name = "broken";
    broken.url = refusing.url("/hook");
    // The older form of the machine's list, a file next to the settings file; the registry is
    // still empty at this point.
    settings::WriteMachineDestinations(settings::machineDestinationsPath(dir.file("SYSTEM201")), {chat, broken});

    const auto run = tolvar::testing::runTool(TOLVAR_NOTIFY_PROGRAM, {"test-alert", "TOLVARAPP0001"});
    // One failing destination is enough to make the exit status 1.
    EXPECT_EQ(run.exitStatus, 1) << "one destination failed\n" << run.out << run.err;
    // Each line shows the format, the name, the URL cut after host:port with "/…", and the HTTP
    // status.
    EXPECT_NE(run.out.find("discord \"chat\" http://127.0.0.1:" + std::to_string(accepting.port()) + "/…: HTTP 200"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("discord \"broken\" http://127.0.0.1:" + std::to_string(refusing.port()) + "/…: HTTP 500"),
              std::string::npos)
        << run.out;
    ASSERT_EQ(accepting.count(), 1u);
    // The post's body should carry the "[TEST] " marker.
    EXPECT_NE(accepting.posts()[0].body.find("[TEST] "), std::string::npos);

    // Once the registry holds the machine's list, the file of earlier versions is not read.
    WebhookReceiver registered;
    chat.name = "registered";
    chat.url = registered.url("/hook");
    std::filesystem::create_directories(dir.path() / "registry");
    // HKLM.db inside the folder named by TOLVAR_REGISTRY_DIR, which is where the tool looks for
    // the machine's registry.
    Registry machine((dir.path() / "registry" / "HKLM.db").string());
    settings::writeMachineDestinations(machine, {chat});
    const auto again = tolvar::testing::runTool(TOLVAR_NOTIFY_PROGRAM, {"test-alert", "TOLVARAPP0001"});
    // Exit status 0, a post to the registered receiver only, and an unchanged count at the
    // accepting receiver show that the file was not read.
    EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("discord \"registered\""), std::string::npos) << again.out;
    EXPECT_EQ(registered.count(), 1u);
    EXPECT_EQ(accepting.count(), 1u);
}

}  // namespace
}  // namespace tolvar::monitor
