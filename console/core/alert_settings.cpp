#include "console/core/alert_settings.h"

#include "settings/registry_names.h"

namespace tolvar::console {

using namespace settings;

MachineAlertSettings readMachineAlertSettings(const Registry& machine) {
    return {machine.getString(kRegKey, kMachineNameValue).value_or(""),
            machine.getDWord(kRegKey, kAlertQuietMinutesValue)};
}

void writeMachineAlertSettings(Registry& machine, const MachineAlertSettings& settings) {
    if (settings.machineName.empty()) {
        machine.deleteValue(kRegKey, kMachineNameValue);
    } else {
        machine.setString(kRegKey, kMachineNameValue, settings.machineName);
    }
    if (settings.quietMinutes) {
        machine.setDWord(kRegKey, kAlertQuietMinutesValue, *settings.quietMinutes);
    } else {
        machine.deleteValue(kRegKey, kAlertQuietMinutesValue);
    }
}

std::string checkMachineName(const std::string& name) {
    if (name.find_first_of("+#/") != std::string::npos) return "ﾏｼﾝ名「" + name + "」に + # / は使えません。";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "ﾏｼﾝ名に制御文字は使えません。";
    return {};
}

std::uint32_t readRenotifyMinutes(const Registry& machine, std::int32_t applicationId) {
    return machine.getDWord(applicationKey(applicationId), kRenotifyMinutesValue).value_or(0);
}

void writeRenotifyMinutes(Registry& machine, std::int32_t applicationId, std::uint32_t minutes) {
    machine.setDWord(applicationKey(applicationId), kRenotifyMinutesValue, minutes);
}

void writeWizardPushValues(Registry& machine, std::int32_t applicationId, const WizardPushValues& values) {
    const std::string key = applicationKey(applicationId);
    machine.setDWord(key, kPushUnstableMinutesValue, values.unstableMinutes);
    machine.setDWord(key, kPushRestartMinutesValue, values.restartMinutes);
    machine.setDWord(key, kPushActionValue, values.restart ? 1 : 0);
}

}  // namespace tolvar::console
