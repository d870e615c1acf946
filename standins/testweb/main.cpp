// tolvar-testweb: a trial tool, a web server for trying the console's
// environment test on a machine without one. Serves the folders of the
// virtual roots on loopback and hands a test page's ?ACTION=n to the
// application's engine with the rights of the account that runs it.
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "platform/program_version.h"
#include "settings/registry_names.h"
#include "platform/registry.h"
#include "standins/testweb/server.h"

namespace {

std::atomic<bool> stopping{false};

constexpr const char* kUsage =
    "usage: tolvar-testweb [--port N] [--answer-wait MS] [--port-file FILE]\n"
    "A trial tool, not a web server for production: it stands in for the web server\n"
    "when the console's environment test is tried on a machine without one.\n"
    "Serves the folders of the virtual roots (HKLM\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\\n"
    "Parameters\\Virtual Roots) on 127.0.0.1 and plays the console's test pages\n"
    "(.asp and .php): a page's ACTION goes to the engine with the rights of the\n"
    "account that runs this tool, not those of the web server's account.\n"
    "  --port N          port to listen on (0: any free one); default: the port of\n"
    "                    TestHost under HKLM\\SOFTWARE\\TARN\\TOLVAR, else 8080\n"
    "  --answer-wait MS  how long a test page waits for the engine's answer (5000)\n"
    "  --port-file FILE  write the port listened on to FILE once listening\n";

int usageError(const std::string& why) {
    std::cerr << "tolvar-testweb: " << why << '\n';
    std::cerr << kUsage;
    return 2;
}

std::optional<int> number(const std::string& text, int max) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 || value > max) {
        return std::nullopt;
    }
    return value;
}

// The port of "host:port" in TestHost, 8080 when it names none.
int defaultPort(const tolvar::Places& places) {
    try {
        tolvar::RegistryRoots registry(places);
        const auto host = registry.localMachine().getString(tolvar::settings::kRegKey, tolvar::settings::kTestHostValue);
        if (host) {
            const auto colon = host->rfind(':');
            if (colon != std::string::npos) {
                if (const auto port = number(host->substr(colon + 1), 65535)) return *port;
            }
        }
    } catch (const std::exception&) {
        // No registry: the default port.
    }
    return 8080;
}

}  // namespace

int main(int argc, char** argv) {
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "tolvar-testweb", kUsage, std::cout)) return 0;
    tolvar::testweb::ServerOptions options;
    std::optional<int> port;
    std::string portFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--port" || arg == "--answer-wait" || arg == "--port-file") && i + 1 >= argc) {
            return usageError(arg + " needs a value");
        }
        if (arg == "--port") {
            port = number(argv[++i], 65535);
            if (!port) return usageError(std::string("not a port number: ") + argv[i]);
        } else if (arg == "--answer-wait") {
            const auto ms = number(argv[++i], 600000);
            if (!ms) return usageError(std::string("not a number of milliseconds: ") + argv[i]);
            options.answerWait = std::chrono::milliseconds(*ms);
        } else if (arg == "--port-file") {
            portFile = argv[++i];
        } else {
            return usageError("unknown argument: " + arg);
        }
    }
    const tolvar::Places places = tolvar::placesOfProcessOrExit("tolvar-testweb");
    options.port = port ? *port : defaultPort(places);
    options.runtimeFolder = places.runtime;
    options.registryFolder = places.machineStore.string();

    struct sigaction onStop {};
    onStop.sa_handler = [](int) { stopping = true; };
    sigaction(SIGTERM, &onStop, nullptr);
    sigaction(SIGINT, &onStop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        options.channelAccess = tolvar::channel::accessFor(places.mode);
        tolvar::testweb::Server server(options);
        std::cout << "tolvar-testweb: serving on http://127.0.0.1:" << server.port() << "/" << std::endl;
        if (!portFile.empty()) {
            const std::string temporary = portFile + ".part";
            std::ofstream(temporary) << server.port() << '\n';
            std::rename(temporary.c_str(), portFile.c_str());
        }
        server.run(stopping);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "tolvar-testweb: " << error.what() << '\n';
        return 1;
    }
}
