// tolvar-reg: reads and writes the registry store from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "platform/json_string.h"
#include "platform/little_endian.h"
#include "platform/program_version.h"
#include "platform/registry.h"

namespace {

using tolvar::Registry;
using tolvar::RegistryRoot;
using tolvar::RegistryType;
using tolvar::RegistryValue;

constexpr const char* kUsage =
    "usage: tolvar-reg list [--json] KEY\n"
    "       tolvar-reg get KEY NAME\n"
    "       tolvar-reg set KEY NAME DATA [--type sz|dword|binary]\n"
    "       tolvar-reg delete KEY [NAME]\n"
    "KEY starts with HKLM\\ or HKCU\\ (HKEY_LOCAL_MACHINE\\, HKEY_CURRENT_USER\\); binary DATA is hex\n";

constexpr const char* kHelp =
    "Reads and writes the Tolvar registry: HKLM and HKCU, each one database file\n"
    "(HKLM.db, HKCU.db) in $TOLVAR_REGISTRY_DIR, else $XDG_STATE_HOME/tolvar\n"
    "(~/.local/state/tolvar). Key and value names ignore letter case.\n"
    "\n"
    "  list      the values of KEY: name, type and data, one a line; with --json\n"
    "            one JSON array of {\"name\", \"type\", \"data\"} (a REG_DWORD's data\n"
    "            a number, a REG_BINARY's hex)\n"
    "  get       the data of one value\n"
    "  set       writes a value (REG_SZ text by default, REG_DWORD a number up to\n"
    "            4294967295, decimal or 0x hex, REG_BINARY hex bytes), creating the key\n"
    "  delete    removes KEY with its subkeys, or one value NAME of it\n"
    "\n"
    "Exit status: 0 done, 1 the key or value does not exist, 2 bad usage,\n"
    "3 the store could not be used (it names the database file).\n"
    "\n"
    "  --help    this text\n"
    "  --version the version\n";

// Prints the usage text and gives status 2, bad usage.
int usage() {
    std::cerr << kUsage;
    return 2;
}

// Status 1: the key or value described by what does not exist.
int missing(const std::string& verb, const std::string& what) {
    std::cerr << std::string("tolvar-reg: ") + verb + ": " + what + "\n";
    return 1;
}

// Only text is upper-cased, so prefix must already be upper case, as every root name is.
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
        // The root name must be the whole argument or be followed by a backslash, so HKLMX\A is
        // refused.
        if (startsWithFolded(full, prefix) && (full.size() == prefix.size() || full[prefix.size()] == '\\')) {
            target.registry = &stores.root(root);
            // The key is the rest after the backslash. HKLM alone gives the empty key, the root,
            // and min keeps substr in range in that case. hkcu\Software\A gives the current-user
            // store and the key Software\A.
            target.key = full.substr(std::min(full.size(), prefix.size() + 1));
            return true;
        }
    }
    std::cerr << std::string("tolvar-reg: the key must start with HKLM\\ or HKCU\\: ") + full + "\n";
    return false;
}

std::string hex(const std::string& bytes) {
    // Each byte becomes two lowercase digits, high nibble first: byte 0xAB gives ab.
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
        // Spaces, commas and colons are dropped wherever they stand, so de:ad and de ad both give
        // two bytes.
        if (c != ' ' && c != ',' && c != ':') digits += c;
    }
    // An odd digit count or any other character refuses the whole text. An empty text gives no
    // bytes and succeeds.
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // bytes is appended to, so callers pass it empty.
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
    // A type the switch does not name is shown by its number after REG_.
    return "REG_" + std::to_string(static_cast<unsigned>(type));
}

std::string dataText(const RegistryValue& value) {
    if (value.type == RegistryType::DWord) {
        // A DWORD whose data gives no number from le32Value falls through to hex.
        if (const auto number = tolvar::le32Value(value.data)) return std::to_string(*number);
    }
    if (value.type == RegistryType::String) return value.data;
    return hex(value.data);
}

// What is missing when a value was not found: the key, or the value in it.
std::string absence(const Registry& reg, const Target& target, const std::vector<std::string>& args) {
    // args[1] is the key as typed and args[2] the value name, so this serves both get and delete
    // with a name.
    if (!reg.keyExists(target.key)) return "no such key: " + args[1];
    return "the key " + args[1] + " has no value named " + args[2];
}

std::string valuesJson(const std::vector<RegistryValue>& values) {
    std::string json = "[";
    for (const auto& value : values) {
        // A comma goes before every object but the first: anything past the opening bracket means
        // one was already written.
        if (json.size() > 1) json += ',';
        const std::string data = dataText(value);
        json += "{\"name\":" + tolvar::jsonString(value.name) + ",\"type\":" + tolvar::jsonString(typeName(value.type)) +
                ",\"data\":" +
                (value.type == RegistryType::DWord && tolvar::le32Value(value.data) ? data : tolvar::jsonString(data)) + "}";
    }
    return json + "]";
}

int run(std::vector<std::string> args) {
    // list's --json, before or after the key.
    bool json = false;
    if (!args.empty() && args[0] == "list") {
        // Every --json after the verb is removed, wherever it stands, so the argument counts below
        // see only KEY. erase returns the next position.
        for (auto at = args.begin() + 1; at != args.end();) {
            if (*at != "--json") {
                ++at;
                continue;
            }
            json = true;
            at = args.erase(at);
        }
    }
    // Help and version are checked only after --json is taken out.
    if (tolvar::answeredHelpOrVersion(args, "tolvar-reg", std::string(kUsage) + '\n' + kHelp, std::cout)) return 0;
    if (args.empty()) return usage();
    const std::string& verb = args[0];
    if (verb != "list" && verb != "get" && verb != "set" && verb != "delete") {
        std::cerr << std::string("tolvar-reg: unknown command: ") + verb + "\n";
        return usage();
    }
    if (args.size() < 2) return usage();
    Target target;
    const tolvar::Places places = tolvar::placesOfProcessOrExit("tolvar-reg");
    tolvar::applyFileModes(places);
    tolvar::RegistryRoots roots(places);
    // A bad root has already been reported and counts as bad usage.
    if (!parseKey(roots, args[1], target)) return 2;
    Registry& reg = *target.registry;

    // list takes exactly KEY, and a missing key gives status 1 rather than an empty list.
    if (verb == "list" && args.size() == 2) {
        if (!reg.keyExists(target.key)) return missing(verb, "no such key: " + args[1]);
        if (json) {
            std::cout << valuesJson(reg.values(target.key)) << '\n';
            return 0;
        }
        for (const auto& value : reg.values(target.key)) {
            std::cout << value.name << '\t' << typeName(value.type) << '\t' << dataText(value) << '\n';
        }
        return 0;
    }
    if (verb == "get" && args.size() == 3) {
        auto value = reg.value(target.key, args[2]);
        // absence tells whether the key itself or only the value is missing.
        if (!value) return missing(verb, absence(reg, target, args));
        std::cout << dataText(*value) << '\n';
        return 0;
    }
    // DATA is the fourth argument, and --type may only follow it, as the last pair.
    if (verb == "set" && (args.size() == 4 || (args.size() == 6 && args[4] == "--type"))) {
        std::string type = args.size() == 6 ? args[5] : "sz";
        const std::string& data = args[3];
        if (type == "sz") {
            reg.setString(target.key, args[2], data);
        } else if (type == "dword") {
            std::size_t used = 0;
            unsigned long long number = 0;
            try {
                // Decimal unless it starts with 0x: a leading zero is no octal here.
                bool hexadecimal = data.starts_with("0x") || data.starts_with("0X");
                number = std::stoull(data, &used, hexadecimal ? 16 : 10);
            } catch (const std::exception&) {
                // A failed parse leaves used at 0, which the check below refuses.
                used = 0;
            }
            // Refuses a partial parse such as 12x and a value over 32 bits. It also refuses signs
            // and blanks, which stoull would skip, or accept with a minus that wraps the value.
            if (used != data.size() || number > 0xFFFFFFFFull || data.find_first_of("-+ \t") != std::string::npos) {
                std::cerr << "tolvar-reg: set: not a number from 0 to 4294967295 (decimal, or hexadecimal after 0x): " +
                                 data + "\n";
                return 2;
            }
            reg.setDWord(target.key, args[2], static_cast<std::uint32_t>(number));
        } else if (type == "binary") {
            std::string bytes;
            if (!unhex(data, bytes)) {
                std::cerr << "tolvar-reg: set: not hexadecimal bytes (pairs of 0-9 and a-f, spaces, \",\" or \":\" between): " +
                                 data + "\n";
                return 2;
            }
            reg.setBinary(target.key, args[2], bytes);
        } else {
            std::cerr << std::string("tolvar-reg: set: unknown type ") + type + ": it is sz, dword or binary\n";
            // An unknown type is bad usage, status 2.
            return usage();
        }
        return 0;
    }
    if (verb == "delete" && args.size() == 2) {
        // The empty key is the store's root.
        if (target.key.empty()) return missing(verb, "the root of a store cannot be deleted: " + args[1]);
        return reg.deleteKey(target.key) ? 0 : missing(verb, "no such key: " + args[1]);
    }
    if (verb == "delete" && args.size() == 3) {
        return reg.deleteValue(target.key, args[2]) ? 0 : missing(verb, absence(reg, target, args));
    }
    // Any other verb and argument count is bad usage.
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Passes the arguments without the program name.
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        // Any exception that escapes counts as the store being unusable: status 3.
        std::cerr << std::string("tolvar-reg: ") + e.what() + "\n";
        return 3;
    }
}
