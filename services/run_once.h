#pragma once
// One-time start-up entries: values under HKLM's RunOnce key that run once at
// the next start and are then gone. Only one kind of entry is ever carried
// out: deleting one file, written as "/bin/rm -f -- " and an absolute path.
// The path is taken verbatim (spaces, quotes, ";", "$(...)", newlines are
// parts of the name) and the file is unlinked directly; nothing is run
// through a shell or started as a program, so an entry can do nothing else.
// Administrators write the key, so the file must lie directly in the folder
// of one of the web server's virtual roots, where the environment test puts
// its pages; any other path is refused.
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace tolvar::services {

inline constexpr const char* kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// The web server's virtual roots: the URL path as the value name, the folder
// and flags ("/srv/www/scripts,,5") as its text.
inline constexpr const char* kWebVirtualRootsKey =
    "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots";
// Where the system's own commands live (the system directory).
inline constexpr const char* kSystemDirectory = "/bin/";

// The entry that deletes path at the next start.
std::string fileDeleteCommand(const std::string& path);
// The path such an entry deletes; nullopt when command is not exactly that
// form with an absolute path.
std::optional<std::string> fileDeleteTarget(const std::string& command);

// The folders of the virtual roots (each value's text up to the first ","),
// absolute ones only.
std::vector<std::string> testPageFolders(Registry& localMachine);

struct RunOnceOutcome {
    enum class Kind { Deleted, AlreadyGone, Failed, Refused };
    std::string name;     // the value's name
    std::string command;  // its data
    Kind kind;
    std::string detail;   // why it failed or was refused
};

// Carries out every entry of the RunOnce key once. An entry of the file
// deletion form whose file lies directly in one of the page folders (its
// folder is resolved, links and ".." included, and compared by identity; the
// file itself is unlinked, never followed) is removed from the key first, so
// a crash cannot run it twice, and then its file unlinked. Other entries are
// refused and left in place for the administrator.
std::vector<RunOnceOutcome> runOnceEntries(Registry& localMachine);

}  // namespace tolvar::services
