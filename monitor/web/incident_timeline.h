#pragma once
// An incident's timeline: a hang with what people did while it lasted (its
// acknowledgement, operators' notes, restarts asked for), each with its
// author and time, from the rows of the incident history. Served only to a
// user who logged in: the rows name people and say what they wrote.
#include <cstdint>
#include <string>
#include <vector>

#include "history/incident_store.h"
#include "history/incident_timeline.h"

namespace tolvar::web {

struct IncidentTimeline {
    Incident hang;
    std::vector<TimelineEvent> events;  // in time order
    bool operator==(const IncidentTimeline&) const = default;
};

// The hangs of incidents, each with the acknowledgements, notes and restarts
// within its span, in time order; what falls outside every hang is left out.
std::vector<IncidentTimeline> incidentTimelines(std::vector<Incident> incidents);

// [{"hang": {"start", "end"}, "events": [{"kind", "at", "by", "text"}]}]
std::string timelinesJson(const std::vector<IncidentTimeline>& timelines);
// The page's list of one application's timelines, newest first: "" when none.
std::string timelinesHtml(const std::vector<IncidentTimeline>& timelines);

}  // namespace tolvar::web
