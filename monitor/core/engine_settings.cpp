#include "monitor/core/engine_settings.h"

#include "platform/numbered_error.h"
#include "settings/application_file.h"
#include "settings/server_values.h"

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
    const settings::RegKeyText text = settings::regKeyTextOf(localMachine);
    settings::MailServerValues stored = settings::readMailServerValues(text);
    ServerSettings server;
    server.smtpHost = std::move(stored.smtpIp);
    server.smtpPort = stored.smtpPort.empty() ? "25" : std::move(stored.smtpPort);
    server.sender = std::move(stored.adminMail);
    server.restartCommand = text(settings::kRestartCommandValue);
    server.smtpTls = stored.smtpTls.empty() ? mail::TlsMode::None : mail::tlsModeNamed(stored.smtpTls);
    server.smtpUser = std::move(stored.smtpUser);
    server.smtpCaFile = std::move(stored.smtpCaFile);
    server.smtpPasswordFile = std::move(stored.smtpPasswordFile);
    return server;
}

MqttSettings loadMqttSettings(const Registry& localMachine, const std::string& hostName) {
    settings::BrokerValues stored = settings::readBrokerValues(settings::regKeyTextOf(localMachine));
    MqttSettings mqtt{std::move(stored.mqttUrl),    std::move(stored.mqttUser),   std::move(stored.mqttPasswordFile),
                      std::move(stored.mqttCaFile), std::move(stored.mqttPrefix), std::move(stored.machineName)};
    if (mqtt.prefix.empty()) mqtt.prefix = "tolvar";
    if (mqtt.machineName.empty()) mqtt.machineName = hostName;
    return mqtt;
}

}  // namespace tolvar::monitor
