// quillo-conv's command line: arguments separated by NUL bytes. A command
// line the parser accepts holds only values in their allowed ranges.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "editor/core/conv_options.h"

namespace {

// Aborting turns a value outside its range into a crash that the fuzzer reports.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args;
    std::size_t start = 0;
    // Splits the input at each NUL, e.g. "a\0b\0" gives "a", "b" and a final empty argument.
    // Because the loop runs while start is at most the size, empty input still gives one empty
    // argument.
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        args.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    const tolvar::quillo::ConvParse parsed = tolvar::quillo::parseConvOptions(args);
    // A command line the parser rejects carries an error and is not checked further.
    if (!parsed.error.empty()) return 0;
    const tolvar::quillo::ConvOptions& o = parsed.options;
    const tolvar::quillo::EditorSettings& s = o.settings;
    check(s.kanjiRead >= 0 && s.kanjiRead <= 3);
    check(s.kanjiWrite >= 0 && s.kanjiWrite <= 3);
    check(static_cast<int>(s.saveCrLf) >= 0 && static_cast<int>(s.saveCrLf) <= 3);
    check(s.tabSpace >= 1 && s.tabSpace <= 16);
    check(s.kanjiInChar >= '!' && s.kanjiInChar <= '~');
    check(s.kanjiOutChar >= '!' && s.kanjiOutChar <= '~');
    // An accepted command line always names an output.
    check(!o.out.empty());
    return 0;
}
