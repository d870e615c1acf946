// Pingra: the notifier stand-in. "-i ID" registers the monitoring service of
// an application, "-u ID" removes it; the service runs Pingra in service mode
// until it is stopped.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "console/core/clsProCommFun.h"
#include "platform/services.h"

namespace {

constexpr const char* kServiceSwitch = "--service";

struct Request {
    std::string action;  // "-i", "-u" or kServiceSwitch
    std::int32_t id = 0;
};

// Accepts only a whole non-negative decimal that fits in 32 bits: "12" gives 12, while "12x",
// "-1", "" and an overflowing number give nullopt.
std::optional<std::int32_t> parseId(std::string_view text) {
    std::int32_t id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || id < 0) return std::nullopt;
    return id;
}

// The console builds one command line, program & " -i" & " " & id; whether it
// reaches us split at spaces or not, the words are the same.
std::optional<Request> parse(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::size_t start = 0;
        while (start < arg.size()) {
            // Splits on spaces and tabs; runs of separators produce no empty words, so "-i  7" and
            // "-i", "7" give the same two words.
            std::size_t end = arg.find_first_of(" \t", start);
            if (end == std::string_view::npos) end = arg.size();
            if (end > start) words.emplace_back(arg.substr(start, end - start));
            start = end + 1;
        }
    }
    // Exactly an action and an id are accepted; anything more or less is a usage error.
    if (words.size() != 2) return std::nullopt;
    if (words[0] != "-i" && words[0] != "-u" && words[0] != kServiceSwitch) return std::nullopt;
    auto id = parseId(words[1]);
    if (!id) return std::nullopt;
    return Request{words[0], *id};
}

int serve(const std::string& name) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // The signals are blocked before waiting so that they stay pending for sigwait instead of
    // ending the process by default.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    std::cout << "Pingra: watching " << name << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    std::cout << "Pingra: stopped " << name << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto request = parse(argc, argv);
    if (!request) {
        std::cerr << "usage: Pingra -i ID | -u ID\n";
        return 2;
    }
    const std::string name = tolvar::console::clsProCommFun::GetNotifyId(request->id);
    if (request->action == kServiceSwitch) return serve(name);
    try {
        tolvar::RegistryRoots roots(tolvar::defaultRegistryFolder());
        tolvar::ServiceManager manager(roots.localMachine());
        if (request->action == "-i") {
            // Registering a name that already exists counts as success, not as an error.
            if (manager.query(name)) {
                std::cout << name << " is registered already\n";
                return 0;
            }
            // The service runs this same executable, found through /proc/self/exe, with the
            // service switch and the id.
            std::string self = std::filesystem::canonical("/proc/self/exe").string();
            manager.create(name, {self, kServiceSwitch, std::to_string(request->id)});
            return 0;
        }
        // The service switch has already returned, so the action here is "-u"; removing an
        // unregistered name exits with 1.
        if (!manager.remove(name)) {
            std::cerr << "Pingra: " << name << " is not registered\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Pingra: " << e.what() << "\n";
        return 1;
    }
}
