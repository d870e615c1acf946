#pragma once
// What people did during a hang, as the views tell it: an acknowledgement, a
// note, a restart asked for, each with its author and words, from the rows
// of the incident history.
#include <cstdint>
#include <string>

#include "history/incident_store.h"

namespace tolvar {

struct TimelineEvent {
    IncidentKind kind = IncidentKind::Note;
    std::int64_t at = 0;  // Unix seconds
    std::string by;       // who
    std::string text;     // a note's words or an acknowledgement's comment
    bool ran = true;      // a restart: whether it ran
    bool operator==(const TimelineEvent&) const = default;
};

// Whether rows of the kind belong to a hang's timeline.
bool onTimeline(IncidentKind kind);

// The row as an event. The engine keeps "who: text", split at the first
// ": " (the words may hold more); without it a note's detail is its words
// and any other's its author.
TimelineEvent timelineEvent(const Incident& row);

}  // namespace tolvar
