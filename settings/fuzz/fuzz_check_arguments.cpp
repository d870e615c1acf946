// The arguments of `tolvar-notify check`, one to a line. None may crash; a
// check they give is one the console would take, and the arguments shown
// for it give it back.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/check_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        args.push_back(text.substr(start, end - start));
    if (start < text.size()) args.push_back(text.substr(start));
    tolvar::settings::ApplicationCheck check;
    try {
        check = tolvar::settings::parseCheckArguments(args);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (tolvar::settings::CheckProblem(check)) __builtin_trap();
    if (check.timeoutSeconds > check.intervalSeconds) __builtin_trap();
    if (!(tolvar::settings::parseCheckArguments(tolvar::settings::checkArgumentsOf(check)) == check)) __builtin_trap();
    (void)tolvar::settings::shellLine(args);
    return 0;
}
