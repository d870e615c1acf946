#pragma once
// What the test web server serves: the folders of the web server's virtual
// roots as the registry lists them, and the test pages among their files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "settings/registry_names.h"

namespace tolvar::testweb {

using settings::kVirtualRootsKey;
// The line of the test page template that names the application.
inline constexpr std::string_view kTestPageMarker = "tolvar-test-page notify-id=";

struct VirtualRoot {
    std::string path;               // "/", "/Scripts"
    std::filesystem::path folder;   // the physical folder
};

// Every root of the registry key; a value's data up to its first "," is the
// folder. Roots without a folder are left out.
std::vector<VirtualRoot> readVirtualRoots(Registry& localMachine);

struct Resolved {
    enum class Kind { File, NotFound, Refused };
    Kind kind = Kind::NotFound;
    std::filesystem::path file;
};

// The file a request path names: under the root whose path is the longest
// prefix of it (at a "/", without regard to ASCII case). Paths with "." or
// ".." segments, and files that resolve outside the root's folder through a
// link, are refused.
Resolved resolve(const std::vector<VirtualRoot>& roots, const std::string& requestPath);

// The notification identifier a page written from the test page template
// names; nullopt for any other content.
std::optional<std::string> testPageNotifyId(std::string_view content);

}  // namespace tolvar::testweb
