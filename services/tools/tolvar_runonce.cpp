// tolvar-runonce: carries out the one-time start-up entries once. Meant to run
// once when the machine starts, as the engines' account (see docs/console-guide.md).
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/program_version.h"
#include "platform/registry.h"
#include "services/run_once.h"

namespace {

std::string usage() {
    return std::string("usage: tolvar-runonce\n"
                       "Carries out each entry under HKLM\\") + tolvar::services::kRunOnceKey + " once and removes it.\n"
           "Only file deletions (" + tolvar::services::fileDeleteCommand("/absolute/path") + ") are carried out, and\n"
           "only of files directly in the folder of one of the web server's virtual roots\n"
           "(HKLM\\" + tolvar::services::kWebVirtualRootsKey + "),\n"
           "where the environment test writes its pages; other entries are reported and left\n"
           "in place. Started by root, it first takes on the account that owns the registry\n"
           "store (tolvar on an installed machine). Exit status 1 when any was not carried out.\n";
}

// The name as one line, whatever it holds.
std::string shown(const std::string& text) {
    std::string out;
    // Each newline becomes the two characters backslash and n, so an entry always prints as one
    // line.
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Whoever may write the store's entries has at most the rights of its owner:
// root gives up its own for the owner's account and the folder's group.
// Empty on success, else why not.
std::string becomeStoreOwner(const std::string& store) {
    struct stat folder {};
    if (::stat(store.c_str(), &folder) != 0) return "cannot find the registry store " + store + ": " + std::strerror(errno);
    // A store owned by root needs no change of account.
    if (folder.st_uid == 0) return {};
    // initgroups needs the owner's name, so the uid must map to an account.
    const passwd* owner = ::getpwuid(folder.st_uid);
    if (!owner) return "the owner (uid " + std::to_string(folder.st_uid) + ") of " + store + " has no account";
    const std::string name = owner->pw_name;
    // initgroups and setgid need root, so both come before setuid gives it up; the groups are the
    // owner's plus the folder's group.
    if (::initgroups(name.c_str(), folder.st_gid) != 0 || ::setgid(folder.st_gid) != 0 ||
        ::setuid(folder.st_uid) != 0) {
        return "cannot take on the account " + name + ": " + std::strerror(errno);
    }
    // If setuid(0) still succeeds, root could be taken back, so the drop counts as failed.
    if (::setuid(0) == 0) return "root's rights could not be given up";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version are answered before the argument count is checked.
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "tolvar-runonce", usage(), std::cout)) return 0;
    // argc of 1 means no arguments were given.
    if (argc != 1) {
        std::cerr << usage();
        return 2;
    }
    const tolvar::Places places = tolvar::placesOfProcessOrExit("tolvar-runonce");
    // Only root changes account; any other caller runs as itself.
    if (::geteuid() == 0) {
        std::error_code missing;
        // The error_code overload makes a failed check count as missing instead of throwing; with
        // no store there is nothing to do and the exit is 0.
        if (!std::filesystem::exists(places.machineStore, missing)) return 0;  // no store, no entries
        const std::string why = becomeStoreOwner(places.machineStore.string());
        if (!why.empty()) {
            std::cerr << "tolvar-runonce: " << why << '\n';
            return 1;
        }
    }
    try {
        tolvar::RegistryRoots registry(places);
        bool allDone = true;
        // Deleted and AlreadyGone count as done; Failed and Refused leave allDone false, giving
        // exit 1.
        for (const auto& outcome : tolvar::services::runOnceEntries(registry.localMachine())) {
            using Kind = tolvar::services::RunOnceOutcome::Kind;
            const std::string what = outcome.name + ": " + shown(outcome.command);
            switch (outcome.kind) {
                case Kind::Deleted: std::cout << what << ": deleted\n"; break;
                case Kind::AlreadyGone: std::cout << what << ": already gone\n"; break;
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
