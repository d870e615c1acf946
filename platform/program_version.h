#pragma once
// The one version every program and tool reports for --version.
#include <ostream>
#include <string_view>

namespace tolvar {

inline constexpr std::string_view kVersion = TOLVAR_VERSION;

// "NAME (Tolvar) 2.0.1", the GNU form that packagers and scripts expect.
inline void printVersion(std::ostream& out, std::string_view program) {
    out << program << " (Tolvar) " << kVersion << '\n';
}

}  // namespace tolvar
