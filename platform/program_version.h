#pragma once
// The one version every program and tool reports for --version.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar {

inline constexpr std::string_view kVersion = TOLVAR_VERSION;

// "NAME (Tolvar) 2.1.0", the GNU form that packagers and scripts expect.
inline void printVersion(std::ostream& out, std::string_view program) {
    out << program << " (Tolvar) " << kVersion << '\n';
}

// Answers a lone --help (with help) or --version on standard output; true
// when it did, and the program then ends with 0.
inline bool answeredHelpOrVersion(const std::vector<std::string>& args, std::string_view program,
                                  std::string_view help, std::ostream& out) {
    if (args.size() != 1) return false;
    if (args[0] == "--help") out << help;
    else if (args[0] == "--version") printVersion(out, program);
    else return false;
    return true;
}

}  // namespace tolvar
