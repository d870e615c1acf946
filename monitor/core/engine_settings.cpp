#include "monitor/core/engine_settings.h"

#include <algorithm>

#include "platform/numbered_error.h"
#include "settings/application_settings.h"
#include "settings/settings_values.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::monitor {

namespace {

int lineCount(const settings::NotificationSettings& call) {
    if (!call.logEnabled) return 0;
    try {
        return std::clamp(settings::toInteger(call.maxLine), 0, static_cast<int>(EngineLog::kRecentLines));
    } catch (const NumberedError&) {
        return 0;
    }
}

AppSettings engineView(const settings::ApplicationSettings& stored) {
    AppSettings app;
    app.id = stored.id;
    app.notifyId = stored.notifyId();
    app.name = stored.name;
    app.batchPath = stored.batchPath;
    app.journal.enabled = stored.journal.saveToFile;
    app.journal.errorsOnly = stored.journal.content == settings::JournalContent::ErrorsOnly;
    app.journal.interval = static_cast<int>(stored.journal.period);
    app.journal.folder = stored.journal.folder;
    for (std::size_t k = 0; k < settings::kNotificationKinds; ++k) {
        const settings::NotificationSettings& call = stored.notifications[k];
        app.calls[k] = {call.subject, call.body, lineCount(call), std::clamp(call.interval, 1, 60)};
    }
    for (const auto& recipient : stored.recipients) {
        if (recipient.address.empty()) continue;
        app.recipients.push_back({recipient.name, recipient.address, recipient.sendMail});
    }
    app.webhooks = stored.webhooks;
    return app;
}

}  // namespace

bool AppSettings::hasRecipients(CallKind kind) const {
    return std::any_of(recipients.begin(), recipients.end(), [kind](const Recipient& r) { return r.receives(kind); });
}

AppSettings loadApplication(const std::string& settingsFile, std::int32_t id) {
    try {
        tolvar::xml::TarnXmlDoc document;
        document.ReadDoc(settingsFile, tolvar::xml::ByFile);
        const auto applications = settings::requireChild(document.Root(), "Applications");
        for (const auto& application : applications->children()) {
            if (settings::applicationId(application) == id) return engineView(settings::ReadApplication(application));
        }
    } catch (const NumberedError& error) {
        throw SettingsError(settingsFile + ": " + error.description());
    }
    throw SettingsError(settingsFile + ": no application with Id " + std::to_string(id));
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
