#pragma once
// The administrator's restart command as the console checks it and the
// engine runs it: its words, split without a shell, and whether this
// account may run it.
#include <chrono>
#include <string>
#include <vector>

namespace tolvar {

// Splits a command line into words at blanks; double quotes group a word
// with blanks in it ("a b" c → [a b], [c]); a backslash before a double
// quote or a backslash keeps it literal. No other character is special.
std::vector<std::string> splitCommandLine(const std::string& line);

// The longest wait for sudo to say whether a restart command is allowed.
inline constexpr std::chrono::seconds kSudoAskTimeout{5};

// Whether this account may run a command, and in words why or why not.
struct RestartRight {
    bool allowed = false;
    std::string reason;
};

// A command is allowed when it is set, found and executable by this account;
// one through sudo only when sudo, asked without a password prompt
// (sudo -n -l with the command's own words), says this account may run it.
RestartRight restartRightOf(const std::vector<std::string>& argv,
                            std::chrono::milliseconds sudoTimeout = kSudoAskTimeout);

}  // namespace tolvar
