#include "standins/testweb/site.h"

#include <system_error>

#include "platform/ascii_case.h"
#include "standins/testweb/http_request.h"

namespace tolvar::testweb {

namespace fs = std::filesystem;

namespace {

// Whether root is path itself or a folder above it.
bool rootCovers(std::string_view root, std::string_view path) {
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    if (path.size() < root.size() || !equalsIgnoringAsciiCase(path.substr(0, root.size()), root)) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

bool isInside(const fs::path& file, const fs::path& folder) {
    auto f = file.begin();
    for (auto part = folder.begin(); part != folder.end(); ++part, ++f) {
        if (part->empty()) continue;  // the trailing "/" of a folder
        if (f == file.end() || *f != *part) return false;
    }
    return true;
}

}  // namespace

std::vector<VirtualRoot> readVirtualRoots(Registry& localMachine) {
    std::vector<VirtualRoot> roots;
    if (!localMachine.keyExists(kVirtualRootsKey)) return roots;
    for (const RegistryValue& value : localMachine.values(kVirtualRootsKey)) {
        if (value.type != RegistryType::String) continue;
        std::string folder = value.data.substr(0, value.data.find_first_of(",\0", 0, 2));
        std::string path = value.name.substr(0, value.name.find(','));
        if (folder.empty() || path.empty()) continue;
        if (path.front() != '/') path = "/" + path;
        roots.push_back({path, fs::path(folder)});
    }
    return roots;
}

Resolved resolve(const std::vector<VirtualRoot>& roots, const std::string& requestPath) {
    const VirtualRoot* best = nullptr;
    for (const VirtualRoot& root : roots) {
        if (rootCovers(root.path, requestPath) && (!best || root.path.size() > best->path.size())) best = &root;
    }
    if (!best) return {};
    std::string_view rest(requestPath);
    std::string_view rootPath(best->path);
    while (!rootPath.empty() && rootPath.back() == '/') rootPath.remove_suffix(1);
    rest.remove_prefix(rootPath.size());
    const auto segments = safeSegments(rest);
    if (!segments) return {Resolved::Kind::Refused, {}};

    std::error_code error;
    const fs::path folder = fs::canonical(best->folder, error);
    if (error) return {};
    fs::path file = folder;
    for (const auto& segment : *segments) file /= segment;
    const fs::path real = fs::canonical(file, error);
    if (error) return {};
    if (!isInside(real, folder)) return {Resolved::Kind::Refused, {}};
    if (!fs::is_regular_file(real, error)) return {};
    return {Resolved::Kind::File, real};
}

std::optional<std::string> testPageNotifyId(std::string_view content) {
    const std::size_t at = content.find(kTestPageMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string id;
    for (std::size_t i = at + kTestPageMarker.size(); i < content.size() && id.size() <= 64; ++i) {
        const char c = content[i];
        const bool idChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                            c == '-' || c == '.';
        if (!idChar) break;
        id += c;
    }
    if (id.empty() || id.size() > 64 || id == "." || id == "..") return std::nullopt;
    return id;
}

}  // namespace tolvar::testweb
