#pragma once
// What the engine reads: its application from the console's settings file
// and the mail server and restart command from the registry.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "mail/core/smtp_send.h"
#include "platform/registry.h"
#include "settings/application_settings.h"
#include "settings/registry_names.h"

namespace tolvar::monitor {

// The engine keeps the settings library's own types.
using settings::ApplicationSettings;
using settings::NotificationKind;
using settings::Recipient;

struct ServerSettings {
    std::string smtpHost;    // SmtpIp
    std::string smtpPort;    // SmtpPort, "25" when empty
    std::string sender;      // AdminMail
    std::string restartCommand;
    std::optional<mail::TlsMode> smtpTls = mail::TlsMode::None;  // SmtpTls; nothing for a value of no mode
    std::string smtpUser{};          // SmtpUser
    std::string smtpCaFile{};        // SmtpCaFile
    std::string smtpPasswordFile{};  // SmtpPasswordFile
    bool operator==(const ServerSettings&) const = default;
};

// The broker the engine publishes its state and notices on.
struct MqttSettings {
    std::string url;           // MqttUrl; empty: no broker
    std::string user;          // MqttUser; no login when empty
    std::string passwordFile;  // MqttPasswordFile
    std::string caFile;        // MqttCaFile; the system's store when empty
    std::string prefix;        // MqttPrefix, "tolvar" when missing
    std::string machineName;   // MachineName, the host name when missing
    bool operator==(const MqttSettings&) const = default;
};

// The settings cannot be read: which file, what is wrong.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Application `id` of the settings file, its recipients without an address
// left out; SettingsError when the file cannot be read or holds no such
// application, or when the application lacks an element.
ApplicationSettings loadApplication(const std::string& settingsFile, std::int32_t id);
// The values under HKLM\SOFTWARE\TARN\TOLVAR of this registry (HKLM) store.
ServerSettings loadServerSettings(const Registry& localMachine);
// hostName: this machine's name, for a MachineName that is missing.
MqttSettings loadMqttSettings(const Registry& localMachine, const std::string& hostName);

// The registry value that holds the administrator's restart command.
inline constexpr const char* kRestartCommandValue = settings::kRestartCommandValue;

}  // namespace tolvar::monitor
