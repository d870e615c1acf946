#include "settings/server_values.h"

#include "settings/registry_names.h"

namespace tolvar::settings {

MailServerValues readMailServerValues(const RegKeyText& text) {
    return {text(kSmtpIpValue),   text(kSmtpPortValue),   text(kAdminMailValue),        text(kSmtpTlsValue),
            text(kSmtpUserValue), text(kSmtpCaFileValue), text(kSmtpPasswordFileValue)};
}

BrokerValues readBrokerValues(const RegKeyText& text) {
    return {text(kMqttUrlValue),    text(kMqttUserValue),   text(kMqttPasswordFileValue),
            text(kMqttCaFileValue), text(kMqttPrefixValue), text(kMachineNameValue)};
}

RegKeyText regKeyTextOf(const Registry& localMachine) {
    return [&localMachine](const char* name) { return localMachine.getString(kRegKey, name).value_or(""); };
}

}  // namespace tolvar::settings
