/*
 * Records a start or stop request that names its author into the incident history beside the
 * machine store, but only for an application's engine; a failed write goes to the log.
 */
#include "monitor/supervisor/asked_history.h"

#include "history/incident_store.h"
#include "settings/notify_id.h"

namespace tolvar::supervisor {

void recordAsked(const std::string& localMachineStore, const services::AskedRequest& asked, std::int64_t at,
                 const std::function<void(const std::string& line)>& log) {
    const auto id = settings::applicationIdOf(asked.service);
    // A service counts as an engine only if its name parses to an id and that id's notify id gives
    // back exactly the same name.
    if (!id || settings::GetNotifyId(*id) != asked.service) return;  // not an engine
    try {
        IncidentStore::openBeside(localMachineStore)
            .mark(*id, asked.verb == "start" ? IncidentKind::StartAsked : IncidentKind::StopAsked, at, asked.author);
    } catch (const IncidentStoreError& error) {
        log("cannot keep the " + services::journalLine(asked) + " in the history: " + error.what());
    }
}

}  // namespace tolvar::supervisor
