#pragma once
// The console's registry access: one operation per call, each opening the key
// it needs and closing it again. Failures are reported by the result.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace tolvar::console {

using HKEY = RegistryRoot;
inline constexpr HKEY HKEY_LOCAL_MACHINE = RegistryRoot::LocalMachine;
inline constexpr HKEY HKEY_CURRENT_USER = RegistryRoot::CurrentUser;

inline constexpr std::int32_t REG_SZ = 1;
inline constexpr std::int32_t REG_BINARY = 3;
inline constexpr std::int32_t REG_DWORD = 4;

// Value name → value text, in the order the key enumerates them.
using RegValueList = std::vector<std::pair<std::string, std::string>>;

class clsRegist {
public:
    explicit clsRegist(RegistryRoots& roots) : roots_(roots) {}

    // Data that needs more than this many bytes (in code page 932, with its
    // terminating NUL) does not fit the read buffer and reads as empty.
    static constexpr std::size_t kValueBufferSize = 1024;

    // The text of a value up to its first NUL; empty when absent or too long.
    std::string GetReg(HKEY root, const std::string& key, const std::string& name) const;
    // Writes value as type dataType (REG_SZ, REG_BINARY: its bytes and a NUL;
    // REG_DWORD: the decimal number it holds), creating the key.
    bool SetReg(HKEY root, const std::string& key, const std::string& name, const std::string& value,
                std::int32_t dataType) const;
    // Deletes a key that has no subkeys. Kept for the source wizard, which
    // removes the virtual-root key it created.
    bool DeleteReg(HKEY root, const std::string& key) const;
    // Every value of the key as text; nullopt when the key does not exist.
    std::optional<RegValueList> GetRegKeyList(HKEY root, const std::string& key) const;

private:
    RegistryRoots& roots_;
};

}  // namespace tolvar::console
