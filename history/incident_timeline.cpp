/*
 * Turns history rows into the events a hang's timeline shows: onTimeline keeps acknowledgements,
 * notes and asked-for restarts, and timelineEvent splits each row's detail into author and words.
 */
#include "history/incident_timeline.h"

namespace tolvar {

bool onTimeline(IncidentKind kind) {
    return kind == IncidentKind::Acknowledgement || kind == IncidentKind::Note || kind == IncidentKind::Restart;
}

TimelineEvent timelineEvent(const Incident& row) {
    // Any kind but Restart counts as ran; a restart ran only when count() raised its restarts
    // above zero.
    TimelineEvent event{row.kind, row.start, {}, {}, row.kind != IncidentKind::Restart || row.restarts > 0};
    if (const auto colon = row.detail.find(": "); colon != std::string::npos) {
        event.by = row.detail.substr(0, colon);
        event.text = row.detail.substr(colon + 2);
    } else if (row.kind == IncidentKind::Note) {
        event.text = row.detail;
    } else {
        event.by = row.detail;
    }
    return event;
}

}  // namespace tolvar
