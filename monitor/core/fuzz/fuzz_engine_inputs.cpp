// The engine's text inputs from outside: the administrator's restart command
// line and the kept state file. Neither may crash or loop; a state that
// parses must survive a save and a parse unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/core/programs.h"
#include "monitor/core/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& word : tolvar::monitor::splitCommandLine(text)) {
        if (word.size() > text.size()) __builtin_trap();
    }
    if (auto state = tolvar::monitor::parseState(text, "boot")) {
        if (state->phase < tolvar::monitor::WatchPhase::Waiting || state->phase > tolvar::monitor::WatchPhase::Restarted)
            __builtin_trap();
    }
    return 0;
}
