/*
 * Reads and writes the console's alert values in the machine registry through the settings
 * helpers. The machine name and quiet minutes go under the shared key, and the repeat minutes and
 * wizard push values go under each application's key. checkMachineName vets a name before it is
 * written.
 */
#include "console/core/alert_settings.h"

#include "settings/server_values.h"

namespace tolvar::console {

using namespace settings;

MachineAlertSettings readMachineAlertSettings(const Registry& machine) {
    const NumberRead quiet = readNumber(machine, kRegKey, kAlertQuietMinutes);
    // A value readNumber reports as not stored becomes nullopt, so a missing quiet time stays
    // apart from a stored number.
    return {storedMachineName(machine), quiet.stored ? std::optional(quiet.value) : std::nullopt};
}

void writeMachineAlertSettings(Registry& machine, const MachineAlertSettings& settings) {
    writeMachineName(machine, settings.machineName);
    writeNumber(machine, kRegKey, kAlertQuietMinutes, settings.quietMinutes);
}

std::string checkMachineName(const std::string& name) {
    // The first check wins: a name holding both + and a control character gets the + # / message.
    if (name.find_first_of("+#/") != std::string::npos) return "ﾏｼﾝ名「" + name + "」に + # / は使えません。";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "ﾏｼﾝ名に制御文字は使えません。";
    return {};
}

std::uint32_t readRenotifyMinutes(const Registry& machine, std::int32_t applicationId) {
    return readNumber(machine, applicationKey(applicationId), kRenotifyMinutes).value;
}

void writeRenotifyMinutes(Registry& machine, std::int32_t applicationId, std::uint32_t minutes) {
    writeNumber(machine, applicationKey(applicationId), kRenotifyMinutes, minutes);
}

void writeWizardPushValues(Registry& machine, std::int32_t applicationId, const WizardPushValues& values) {
    const std::string key = applicationKey(applicationId);
    machine.setDWord(key, kPushUnstableMinutesValue, values.unstableMinutes);
    machine.setDWord(key, kPushRestartMinutesValue, values.restartMinutes);
    machine.setDWord(key, kPushActionValue, values.restart ? 1 : 0);
}

}  // namespace tolvar::console
