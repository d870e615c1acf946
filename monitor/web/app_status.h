#pragma once
// What tolvar-web shows of one watched application: its names from the
// settings and what its engine last said of itself. No journal line: those
// name recipients and mail servers' answers, and are read only for a user
// who logged in; this holds where its journal is kept.
#include <optional>
#include <string>

#include "channel/engine_status.h"
#include "settings/application_settings.h"

namespace tolvar::web {

struct AppStatus {
    std::string id;    // notification identifier, TOLVARAPP0001
    std::string name;  // the application's name in the settings
    std::optional<channel::EngineStatus> engine;  // nullopt: no engine has run since the machine started
    settings::JournalOptions journal = {};
    bool operator==(const AppStatus&) const = default;
};

// 1 only while the engine watches and the application answers.
bool isUp(const AppStatus& app);
// The state as the page and the metrics name it: "none" while no engine has
// run, else the stored name (watching, gone, ...).
std::string stateKey(const AppStatus& app);

}  // namespace tolvar::web
