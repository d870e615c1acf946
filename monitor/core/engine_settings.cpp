#include "monitor/core/engine_settings.h"

#include "platform/numbered_error.h"
#include "settings/application_file.h"

namespace tolvar::monitor {

ApplicationSettings loadApplication(const std::string& settingsFile, std::int32_t id) {
    std::optional<ApplicationSettings> app;
    try {
        app = settings::ReadApplicationOfFile(settingsFile, id);
    } catch (const NumberedError& error) {
        throw SettingsError(settingsFile + ": " + error.description());
    }
    if (!app) throw SettingsError(settingsFile + ": no application with Id " + std::to_string(id));
    std::erase_if(app->recipients, [](const Recipient& r) { return r.address.empty(); });
    return std::move(*app);
}

ServerSettings loadServerSettings(const Registry& localMachine) {
    auto text = [&](const char* name) { return localMachine.getString(settings::kRegKey, name).value_or(""); };
    ServerSettings server;
    server.smtpHost = text(settings::kSmtpIpValue);
    server.smtpPort = text(settings::kSmtpPortValue);
    if (server.smtpPort.empty()) server.smtpPort = "25";
    server.sender = text(settings::kAdminMailValue);
    server.restartCommand = text(settings::kRestartCommandValue);
    const std::string tls = text(settings::kSmtpTlsValue);
    server.smtpTls = tls.empty() ? mail::TlsMode::None : mail::tlsModeNamed(tls);
    server.smtpUser = text(settings::kSmtpUserValue);
    server.smtpCaFile = text(settings::kSmtpCaFileValue);
    server.smtpPasswordFile = text(settings::kSmtpPasswordFileValue);
    return server;
}

MqttSettings loadMqttSettings(const Registry& localMachine, const std::string& hostName) {
    auto text = [&](const char* name) { return localMachine.getString(settings::kRegKey, name).value_or(""); };
    MqttSettings mqtt{text(settings::kMqttUrlValue), text(settings::kMqttUserValue),
                      text(settings::kMqttPasswordFileValue), text(settings::kMqttCaFileValue),
                      text(settings::kMqttPrefixValue), text(settings::kMachineNameValue)};
    if (mqtt.prefix.empty()) mqtt.prefix = "tolvar";
    if (mqtt.machineName.empty()) mqtt.machineName = hostName;
    return mqtt;
}

}  // namespace tolvar::monitor
