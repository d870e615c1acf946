// The engine's text inputs from outside: the administrator's restart command
// line, the kept state file, a mail kept in the outbox and the broker's URL.
// None may crash or loop; a kept mail that reads must survive a write and a
// read unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/core/broker_link.h"
#include "monitor/core/outbox.h"
#include "monitor/core/programs.h"
#include "monitor/core/watch_checkpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& word : tolvar::splitCommandLine(text)) {
        if (word.size() > text.size()) __builtin_trap();
    }
    if (auto state = tolvar::monitor::parseCheckpoint(text, "boot")) {
        if (state->phase < tolvar::monitor::WatchPhase::Waiting || state->phase > tolvar::monitor::WatchPhase::Restarted)
            __builtin_trap();
    }
    // A kept mail that reads must read the same once written again.
    if (auto mail = tolvar::monitor::parseWaitingMail(text)) {
        const auto again = tolvar::monitor::parseWaitingMail(tolvar::monitor::formatWaitingMail(*mail));
        if (!again || again->to != mail->to || again->title != mail->title || again->message != mail->message ||
            again->posted != mail->posted)
            __builtin_trap();
    }
    if (auto endpoint = tolvar::monitor::parseMqttUrl(text)) {
        if (endpoint->host.empty() || endpoint->host.size() > text.size() || endpoint->port < 1 ||
            endpoint->port > 65535)
            __builtin_trap();
    }
    return 0;
}
