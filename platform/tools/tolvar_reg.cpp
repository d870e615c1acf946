// tolvar-reg: reads and writes the registry store from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

using tolvar::Registry;
using tolvar::RegistryRoot;
using tolvar::RegistryType;
using tolvar::RegistryValue;

int usage() {
    std::cerr << "usage: tolvar-reg list KEY\n"
                 "       tolvar-reg get KEY NAME\n"
                 "       tolvar-reg set KEY NAME DATA [--type sz|dword|binary]\n"
                 "       tolvar-reg delete KEY [NAME]\n"
                 "KEY starts with HKLM\\ or HKCU\\ (HKEY_LOCAL_MACHINE\\, HKEY_CURRENT_USER\\); binary DATA is hex\n";
    return 2;
}

bool startsWithFolded(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

struct Target {
    Registry* registry = nullptr;
    std::string key;
};

bool parseKey(tolvar::RegistryRoots& stores, const std::string& full, Target& target) {
    static const std::vector<std::pair<std::string, RegistryRoot>> roots = {
        {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine}, {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
        {"HKLM", RegistryRoot::LocalMachine}, {"HKCU", RegistryRoot::CurrentUser}};
    for (const auto& [prefix, root] : roots) {
        if (startsWithFolded(full, prefix) && (full.size() == prefix.size() || full[prefix.size()] == '\\')) {
            target.registry = &stores.root(root);
            target.key = full.substr(std::min(full.size(), prefix.size() + 1));
            return true;
        }
    }
    std::cerr << "tolvar-reg: the key must start with HKLM\\ or HKCU\\: " << full << "\n";
    return false;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

bool unhex(const std::string& text, std::string& bytes) {
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != ',' && c != ':') digits += c;
    }
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return true;
}

std::string typeName(RegistryType type) {
    switch (type) {
        case RegistryType::String: return "REG_SZ";
        case RegistryType::Binary: return "REG_BINARY";
        case RegistryType::DWord: return "REG_DWORD";
    }
    return "REG_" + std::to_string(static_cast<unsigned>(type));
}

std::string dataText(const RegistryValue& value) {
    if (value.type == RegistryType::DWord && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
        return std::to_string(number);
    }
    if (value.type == RegistryType::String) return value.data;
    return hex(value.data);
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    const std::string& verb = args[0];
    Target target;
    tolvar::RegistryRoots roots(tolvar::defaultRegistryFolder());
    if (!parseKey(roots, args[1], target)) return 2;
    Registry& reg = *target.registry;

    if (verb == "list" && args.size() == 2) {
        if (!reg.keyExists(target.key)) {
            std::cerr << "tolvar-reg: no such key: " << args[1] << "\n";
            return 1;
        }
        for (const auto& value : reg.values(target.key)) {
            std::cout << value.name << '\t' << typeName(value.type) << '\t' << dataText(value) << '\n';
        }
        return 0;
    }
    if (verb == "get" && args.size() == 3) {
        auto value = reg.value(target.key, args[2]);
        if (!value) return 1;
        std::cout << dataText(*value) << '\n';
        return 0;
    }
    if (verb == "set" && (args.size() == 4 || (args.size() == 6 && args[4] == "--type"))) {
        std::string type = args.size() == 6 ? args[5] : "sz";
        const std::string& data = args[3];
        if (type == "sz") {
            reg.setString(target.key, args[2], data);
        } else if (type == "dword") {
            std::size_t used = 0;
            unsigned long long number = 0;
            try {
                number = std::stoull(data, &used, 0);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != data.size() || number > 0xFFFFFFFFull || data.find('-') != std::string::npos) {
                std::cerr << "tolvar-reg: not a 32-bit number: " << data << "\n";
                return 2;
            }
            reg.setDWord(target.key, args[2], static_cast<std::uint32_t>(number));
        } else if (type == "binary") {
            std::string bytes;
            if (!unhex(data, bytes)) {
                std::cerr << "tolvar-reg: not hexadecimal bytes: " << data << "\n";
                return 2;
            }
            reg.setBinary(target.key, args[2], bytes);
        } else {
            return usage();
        }
        return 0;
    }
    if (verb == "delete" && args.size() == 2) return reg.deleteKey(target.key) ? 0 : 1;
    if (verb == "delete" && args.size() == 3) return reg.deleteValue(target.key, args[2]) ? 0 : 1;
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "tolvar-reg: " << e.what() << "\n";
        return 3;
    }
}
