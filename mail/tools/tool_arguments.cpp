/*
 * Parses a tool's command line against a fixed list of OptionSpec entries and answers questions
 * about it afterwards. parse runs once over argv and records each option in the order given as a
 * (long name, value) pair, with every other word kept as a positional argument. isSet, value and
 * values then only scan those pairs, and value falls back to the spec's default. helpText formats
 * the same spec list, and portNumber checks a port given as text.
 */
#include "mail/tools/tool_arguments.h"

#include <charconv>

namespace tolvar::mail {

// A one-character name also matches a short letter, so "h" finds --help just as "help" does.
const OptionSpec* CommandLine::find(const std::string& name) const {
    for (const auto& option : options_)
        if (option.name == name || (name.size() == 1 && option.shortName == name[0])) return &option;
    return nullptr;
}

bool CommandLine::parse(int argc, char** argv) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-", a one-character word and any word not starting with a dash are positional,
        // and after "--" every word is.
        if (optionsEnded || argument == "-" || argument.size() < 2 || argument[0] != '-') {
            positional_.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const bool isLong = argument[1] == '-';
        std::string name = argument.substr(isLong ? 2 : 1);
        std::optional<std::string> value;
        // Only long options split at '=': "--port=25" gives name "port" and value "25", while
        // "-h=x" keeps the name "h=x" and fails below as unknown.
        if (const auto equals = name.find('='); isLong && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // Short options must be exactly one letter, so a bundle such as "-hv" is reported as
        // unknown.
        const OptionSpec* option = isLong || name.size() == 1 ? find(name) : nullptr;
        if (!option) {
            error_ = "Unknown option '" + name + "'.";
            return false;
        }
        if (option->valueName.empty()) {
            if (value) {
                // The text is cut at '=', so "--trace=1" reports "Unexpected value after
                // '--trace'".
                error_ = "Unexpected value after '" + argument.substr(0, argument.find('=')) + "'.";
                return false;
            }
        } else if (!value) {
            if (i + 1 >= argc) {
                error_ = "Missing value after '" + argument + "'.";
                return false;
            }
            // The next word is taken even when it starts with a dash: "--from --trace" sets from
            // to "--trace".
            value = argv[++i];
        }
        // The long name is stored even when the short letter was used, so queries by long name see
        // "-h" too; flags store an empty value.
        given_.emplace_back(option->name, value.value_or(""));
    }
    return true;
}

bool CommandLine::isSet(const std::string& name) const {
    for (const auto& [given, value] : given_)
        if (given == name) return true;
    return false;
}

std::string CommandLine::value(const std::string& name) const {
    const std::vector<std::string> all = values(name);
    // The last occurrence wins: "--port 25 --port 26" gives "26".
    if (!all.empty()) return all.back();
    const OptionSpec* option = find(name);
    return option ? option->defaultValue : std::string();
}

std::vector<std::string> CommandLine::values(const std::string& name) const {
    std::vector<std::string> all;
    for (const auto& [given, value] : given_)
        if (given == name) all.push_back(value);
    return all;
}

std::string CommandLine::helpText(const std::string& usage, const std::string& description,
                                  const std::string& positionalHelp) const {
    std::string text = usage + "\n" + description + "\n\nOptions:\n";
    for (const auto& option : options_) {
        std::string left = "  ";
        if (option.shortName) left += std::string("-") + option.shortName + ", ";
        left += "--" + option.name;
        if (!option.valueName.empty()) left += " <" + option.valueName + ">";
        // Names are padded to column 28; a longer name gets two spaces so the help text never
        // touches it.
        if (left.size() < 28) left.resize(28, ' ');
        else left += "  ";
        text += left + option.help;
        if (!option.defaultValue.empty()) text += " [default: " + option.defaultValue + "]";
        text += "\n";
    }
    if (!positionalHelp.empty()) text += "\nArguments:\n  " + positionalHelp + "\n";
    return text;
}

std::optional<std::uint16_t> portNumber(const std::string& text) {
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first non-digit, so the end check rejects "25x". A sign or leading
    // blank fails to parse, "0" and "70000" fall outside the range, and a value too large for
    // unsigned sets an error.
    if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

}  // namespace tolvar::mail
