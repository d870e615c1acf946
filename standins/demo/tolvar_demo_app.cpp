// tolvar-demo-app: the watched application of `make run`'s demonstration.
// It does nothing but send its application's heartbeat every two seconds,
// so that stopping it is a real hang and starting it again a real recovery.
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/access.h"
#include "channel/channel.h"
#include "platform/places.h"
#include "platform/program_version.h"

namespace {

constexpr const char* kUsage = "usage: tolvar-demo-app ID\n";

constexpr const char* kHelp =
    "A demonstration, not an application: sends the heartbeat of the watched\n"
    "application ID (TOLVARAPPnnnn) every 2 s on this account's notice channel,\n"
    "each keeping it alive for 10 s and asking for no restart, until it is\n"
    "stopped. scripts/demo.py runs it as a service; stop that service and the\n"
    "engine notices the hang 10 s later.\n";

constexpr std::chrono::seconds kInterval{2};
constexpr std::uint32_t kUnstableMs = 10000;
constexpr std::uint32_t kRestartDelayMs = 60000;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (tolvar::answeredHelpOrVersion(args, "tolvar-demo-app", std::string(kUsage) + '\n' + kHelp, std::cout)) return 0;
    if (args.size() != 1) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string& id = args[0];
    try {
        tolvar::channel::checkNotifyId(id);
    } catch (const tolvar::channel::ChannelError& error) {
        std::cerr << "tolvar-demo-app: " << error.what() << '\n';
        return 2;
    }
    const tolvar::Places places = tolvar::placesOfProcessOrExit("tolvar-demo-app");
    try {
        tolvar::channel::Sender sender(places.runtime, tolvar::channel::accessFor(places.mode));
        const auto heartbeat = tolvar::channel::alive(false, kUnstableMs, kRestartDelayMs);
        // Said once each time it changes, so that the service's log stays short.
        std::optional<bool> heard;
        while (true) {
            const bool engineHeard = sender.send(id, heartbeat).engines > 0;
            if (heard != engineHeard) {
                std::cerr << "tolvar-demo-app: " << (engineHeard ? "the engine of " + id + " hears the heartbeats"
                                                                 : "no engine listens for " + id + " yet")
                          << std::endl;
                heard = engineHeard;
            }
            std::this_thread::sleep_for(kInterval);
        }
    } catch (const std::exception& error) {
        std::cerr << "tolvar-demo-app: " << error.what() << '\n';
        return 1;
    }
}
