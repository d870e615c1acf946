#pragma once
// The alert values an administrator sets in the console, kept in the
// machine's registry where the engines read them: this machine's name and
// the quiet time after a hang alert (the mail server settings), the repeat
// of an application's hang alert (the application dialog) and the push
// values the source wizard used (read by tolvar-web).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace tolvar::console {

struct MachineAlertSettings {
    std::string machineName;                       // empty: the host name
    std::optional<std::uint32_t> quietMinutes;     // nullopt: the engine's default; else in its range
    bool operator==(const MachineAlertSettings&) const = default;
};

MachineAlertSettings readMachineAlertSettings(const Registry& machine);
// An empty name and a missing quiet time remove their values, so that the
// engines take their defaults.
void writeMachineAlertSettings(Registry& machine, const MachineAlertSettings& settings);
// Empty when the name can be used, else what the administrator is told: it
// names the machine in the broker's topics, as the engines refuse it.
std::string checkMachineName(const std::string& name);

// 0 (also when missing): no repeat. Read as the engine reads it.
std::uint32_t readRenotifyMinutes(const Registry& machine, std::int32_t applicationId);
void writeRenotifyMinutes(Registry& machine, std::int32_t applicationId, std::uint32_t minutes);

// What the source wizard wrote into the source: the values a push without
// values sends.
struct WizardPushValues {
    std::uint32_t unstableMinutes = 0;
    std::uint32_t restartMinutes = 0;
    bool restart = false;
};
void writeWizardPushValues(Registry& machine, std::int32_t applicationId, const WizardPushValues& values);

}  // namespace tolvar::console
