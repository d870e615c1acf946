/*
 * Builds a row's tooltip text from the engine status. It shows the silence details while
 * silencedAt holds for now, the acknowledger while the engine is not answering, and the next
 * planned window when it starts after now.
 */
#include "console/core/alert_view.h"

#include <ctime>

#include "console/core/local_engine_state.h"

namespace tolvar::console {

namespace {

std::string localTime(std::chrono::system_clock::time_point time, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    char text[64] = "";
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

bool acknowledged(channel::EngineRunState state, const channel::EngineStatus& engine) {
    // A name in acknowledgedBy is shown only while the state counts as not answering, so one left
    // over after recovery is not shown.
    return isNotAnswering(state) && !engine.acknowledgedBy.empty();
}

}  // namespace

std::string alertNote(channel::EngineRunState state, const channel::EngineStatus& engine,
                      std::chrono::system_clock::time_point now) {
    std::string note;
    if (silencedAt(engine, now)) {
        note += "保守中: " + localTime(*engine.silencedUntil, "%Y/%m/%d %H:%M:%S") + " まで";
        if (!engine.silencedBy.empty()) note += " (" + engine.silencedBy + ")";
        note += "\n";
        if (!engine.silenceReason.empty()) note += "理由: " + engine.silenceReason + "\n";
    }
    if (acknowledged(state, engine)) note += "確認済み: " + engine.acknowledgedBy + "\n";
    // Both ends of the window must be known, and a window that has already begun is not announced
    // as the next one.
    if (engine.nextWindowStart && engine.nextWindowEnd && *engine.nextWindowStart > now)
        note += "次の保守計画: " + engine.nextWindow + " " + localTime(*engine.nextWindowStart, "%Y/%m/%d %H:%M") + " - " +
                localTime(*engine.nextWindowEnd, "%Y/%m/%d %H:%M") + "\n";
    return note;
}

}  // namespace tolvar::console
