// tolvar-runonce: carries out the one-time start-up entries once. Meant to run
// once when the machine starts (see the README).
#include <iostream>
#include <string>

#include "platform/program_version.h"
#include "platform/registry.h"
#include "platform/run_once.h"

namespace {

// The deletion form is printed through fileDeleteCommand, so the help text matches the form the
// runner accepts.
void printUsage(std::ostream& out) {
    out << "usage: tolvar-runonce\n"
           "Carries out each entry under HKLM\\" << tolvar::kRunOnceKey << " once and removes it.\n"
           "Only file deletions (" << tolvar::fileDeleteCommand("/absolute/path") << ") are carried out;\n"
           "other entries are reported and left in place. Exit status 1 when any was not carried out.\n";
}

// The name as one line, whatever it holds.
std::string shown(const std::string& text) {
    std::string out;
    // Newlines are shown as backslash n so each report stays on one line, even for a file name
    // that holds a newline.
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Only --help or --version given alone is answered; any other argument is bad usage, status 2.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        printUsage(std::cout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        tolvar::printVersion(std::cout, "tolvar-runonce");
        return 0;
    }
    if (argc != 1) {
        printUsage(std::cerr);
        return 2;
    }
    const tolvar::Places places = tolvar::placesOfProcessOrExit("tolvar-runonce");
    try {
        tolvar::RegistryRoots registry(places);
        bool allDone = true;
        // Prints one report line for each outcome returned for the entries under the machine
        // store's one-time key.
        for (const auto& outcome : tolvar::runOnceEntries(registry.localMachine())) {
            using Kind = tolvar::RunOnceOutcome::Kind;
            const std::string what = outcome.name + ": " + shown(outcome.command);
            switch (outcome.kind) {
                case Kind::Deleted: std::cout << what << ": deleted\n"; break;
                case Kind::AlreadyGone: std::cout << what << ": already gone\n"; break;
                // Failed and refused entries go to standard error and make the exit status 1.
                case Kind::Failed:
                    std::cerr << "tolvar-runonce: " << what << ": could not delete the file: " << outcome.detail << '\n';
                    allDone = false;
                    break;
                case Kind::Refused:
                    std::cerr << "tolvar-runonce: " << what << ": " << outcome.detail << '\n';
                    allDone = false;
                    break;
            }
        }
        return allDone ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "tolvar-runonce: cannot read the registry: " << error.what() << '\n';
        return 1;
    }
}
