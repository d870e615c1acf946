#pragma once
// What mailsend and mailfetch read from their command lines alike: options
// in GNU form ("--port 25", "--port=25") and a port number.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvar::mail {

struct OptionSpec {
    OptionSpec(std::string longName, std::string text, std::string value = {}, std::string byDefault = {},
               char letter = '\0')
        : name(std::move(longName)), help(std::move(text)), valueName(std::move(value)),
          defaultValue(std::move(byDefault)), shortName(letter) {}
    std::string name;       // without the dashes
    std::string help;
    std::string valueName;  // empty: the option takes no value
    std::string defaultValue;
    char shortName;
};

class CommandLine {
public:
    explicit CommandLine(std::vector<OptionSpec> options) : options_(std::move(options)) {}

    // False with errorText() for an unknown option or a missing value.
    bool parse(int argc, char** argv);
    const std::string& errorText() const { return error_; }

    bool isSet(const std::string& name) const;
    // The last value given, else the default.
    std::string value(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }

    // "Usage: ...", the description and every option with its help.
    std::string helpText(const std::string& usage, const std::string& description,
                         const std::string& positionalHelp) const;

private:
    const OptionSpec* find(const std::string& name) const;

    std::vector<OptionSpec> options_;
    std::vector<std::pair<std::string, std::string>> given_;
    std::vector<std::string> positional_;
    std::string error_;
};

// --port: a number from 1 to 65535, or nothing.
std::optional<std::uint16_t> portNumber(const std::string& text);
inline constexpr const char* kBadPort = "--port must be a number from 1 to 65535";

}  // namespace tolvar::mail
