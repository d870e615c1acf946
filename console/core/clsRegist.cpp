/*
 * Wraps the registry roots with the console's rules. Reads give text as a 1024-byte buffer would
 * hold it and turn any RegistryError into an empty result; writes and deletes report failure as
 * false. Strings are stored as given, binary values as code page 932 bytes with a closing NUL, and
 * DWORDs from decimal text. GetRegKeyList returns a key's value names and texts in the order the
 * registry lists them.
 */
#include "console/core/clsRegist.h"

#include <charconv>

#include "platform/codepage.h"

namespace tolvar::console {

namespace {

// What a fixed buffer of 1024 bytes receives of a value, as text: strings up
// to their first NUL, other types their bytes read as code page 932 text up to
// the first NUL; empty when the data does not fit.
std::string bufferedText(const RegistryValue& value) {
    if (value.type == RegistryType::String) {
        // Text after an embedded NUL is dropped.
        std::string text = value.data.substr(0, value.data.find('\0'));
        // The +1 counts the terminating NUL: 1023 code page 932 bytes fit, while 1024 give empty
        // text.
        if (cp932ByteLength(text) + 1 > clsRegist::kValueBufferSize) return {};
        return text;
    }
    // Other data is measured at its raw size, before the NUL cut, so 1024 bytes fit and 1025 do
    // not.
    if (value.data.size() > clsRegist::kValueBufferSize) return {};
    // Bytes that are not valid code page 932 are replaced rather than failing the read.
    return cp932ToUtf8(value.data.substr(0, value.data.find('\0')), OnInvalid::Replace);
}

}  // namespace

std::string clsRegist::GetReg(HKEY root, const std::string& key, const std::string& name) const {
    try {
        auto value = roots_.root(root).value(key, name);
        // A value that does not exist reads as empty, the same as an empty value.
        return value ? bufferedText(*value) : std::string();
    } catch (const RegistryError&) {
        return {};
    }
}

bool clsRegist::SetReg(HKEY root, const std::string& key, const std::string& name, const std::string& value,
                       std::int32_t dataType) const {
    try {
        Registry& registry = roots_.root(root);
        switch (dataType) {
            case REG_SZ:
                registry.setString(key, name, value);
                return true;
            case REG_BINARY:
                // The closing NUL is stored with the data, so bufferedText stops at it when
                // reading back and returns the same text.
                registry.setBinary(key, name, utf8ToCp932(value, OnInvalid::Replace) + '\0');
                return true;
            case REG_DWORD: {
                // The text of a number becomes that number, not its characters.
                std::uint32_t number = 0;
                auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
                // "42" stores 42. Empty text, a sign, spaces, trailing characters or a number
                // above 4294967295 return false without writing.
                if (error != std::errc() || end != value.data() + value.size() || value.empty()) return false;
                registry.setDWord(key, name, number);
                return true;
            }
            default:
                return false;
        }
    } catch (const RegistryError&) {
        return false;
    }
}

bool clsRegist::DeleteReg(HKEY root, const std::string& key) const {
    try {
        Registry& registry = roots_.root(root);
        // Only a key that exists and has no subkeys is deleted; a key with subkeys is left and
        // false is returned.
        if (!registry.keyExists(key) || !registry.subkeys(key).empty()) return false;
        return registry.deleteKey(key);
    } catch (const RegistryError&) {
        return false;
    }
}

std::optional<RegValueList> clsRegist::GetRegKeyList(HKEY root, const std::string& key) const {
    try {
        Registry& registry = roots_.root(root);
        if (!registry.keyExists(key)) return std::nullopt;
        RegValueList list;
        for (const auto& value : registry.values(key)) {
            // Value names are cut at an embedded NUL, the same as the values.
            list.emplace_back(value.name.substr(0, value.name.find('\0')), bufferedText(value));
        }
        return list;
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

}  // namespace tolvar::console
