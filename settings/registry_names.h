#pragma once
// The machine's settings in the registry (HKLM): the key and its values, as
// the console stores them and the engine, the setup check and the test web
// server read them.
#include <cstdint>
#include <cstdio>
#include <string>

#include "services/run_once.h"

namespace tolvar::settings {

inline constexpr const char* kRegKey = "SOFTWARE\\TARN\\TOLVAR";

inline constexpr const char* kSmtpIpValue = "SmtpIp";
inline constexpr const char* kSmtpPortValue = "SmtpPort";
inline constexpr const char* kAdminMailValue = "AdminMail";
// How the mail server's connection is protected: "none" (when missing),
// "starttls" or "implicit".
inline constexpr const char* kSmtpTlsValue = "SmtpTls";
// The account to log in as; no login when missing.
inline constexpr const char* kSmtpUserValue = "SmtpUser";
// PEM certificates trusted instead of the system's store.
inline constexpr const char* kSmtpCaFileValue = "SmtpCaFile";
// The path of a file that holds the password, readable only by the engine's
// account; the password itself is never in the registry.
inline constexpr const char* kSmtpPasswordFileValue = "SmtpPasswordFile";
// The MQTT broker the engines publish on: mqtt://host:port or
// mqtts://host:port; no publishing when missing.
inline constexpr const char* kMqttUrlValue = "MqttUrl";
inline constexpr const char* kMqttUserValue = "MqttUser";
// As SmtpPasswordFile: the path of a file readable only by the engine's account.
inline constexpr const char* kMqttPasswordFileValue = "MqttPasswordFile";
inline constexpr const char* kMqttCaFileValue = "MqttCaFile";
// The first level of the topics, "tolvar" when missing.
inline constexpr const char* kMqttPrefixValue = "MqttPrefix";
// This machine's name in the topics, the host name when missing.
inline constexpr const char* kMachineNameValue = "MachineName";
// After a hang alert, the same application's further hang alerts within
// this many minutes are journaled and counted but not sent; one summary
// follows when the time ends. 0 (and missing) sends every alert.
inline constexpr const char* kAlertQuietMinutesValue = "AlertQuietMinutes";
// The servers a console watches through their brokers, in the
// administrator's own registry (HKCU): one subkey each ("0001", "0002", …)
// holding MqttUrl, MqttUser, MqttPasswordFile, MqttCaFile, MqttPrefix and
// MachineName as the engines of that machine have them.
inline constexpr const char* kServersKey = "SOFTWARE\\TARN\\TOLVAR\\Servers";
// The administrator's restart command of a hung application.
inline constexpr const char* kRestartCommandValue = "RestartCommand";
// Where tolvar-web listens (ADDRESS:PORT), and its HTTPS certificate and key
// (PEM files); plain HTTP on 127.0.0.1:8090 when missing.
inline constexpr const char* kWebListenValue = "WebListen";
inline constexpr const char* kWebTlsCertValue = "WebTlsCert";
inline constexpr const char* kWebTlsKeyValue = "WebTlsKey";
// tolvar-web's web configuration (TLS files, users) when --web-config names none.
inline constexpr const char* kWebConfigValue = "WebConfig";
// The users of the web configuration who may act (silence, acknowledge,
// restart), separated by commas or spaces; the others only read. Beside the
// configuration, not in it: the exporters that read the same file know no roles.
inline constexpr const char* kWebOperatorsValue = "WebOperators";
// The applications whose badges tolvar-web serves to anybody (numbers or
// notification identifiers, separated by commas or spaces); none when missing.
inline constexpr const char* kWebBadgesValue = "WebBadges";
// The status page's address as its readers reach it (http:// or https://),
// for the link in every alert; no link when missing.
inline constexpr const char* kWebPublicUrlValue = "WebPublicUrl";
// The machine's alert destinations: the text of a Destinations element
// (settings/destinations.h); the file destinations.xml when missing.
inline constexpr const char* kDestinationsValue = "Destinations";
// The days the incident history keeps (a DWORD or a decimal string).
inline constexpr const char* kHistoryDaysValue = "HistoryDays";
// Host (and port) of the local web server that the environment test asks.
inline constexpr const char* kTestHostValue = "TestHost";

// One subkey per application, named by its number in four digits ("0001"
// for TOLVARAPP0001), for values the settings file does not hold.
inline constexpr const char* kApplicationsKey = "SOFTWARE\\TARN\\TOLVAR\\Applications";
// Minutes between repeats of a hang's alert until it ends or is
// acknowledged; 0 (and missing) alerts once.
inline constexpr const char* kRenotifyMinutesValue = "RenotifyMinutes";
// What a push without parameters stands for: the unstable time and the
// restart delay in minutes, and the action (0 notify only, 1 restart).
inline constexpr const char* kPushUnstableMinutesValue = "PushUnstableMinutes";
inline constexpr const char* kPushRestartMinutesValue = "PushRestartMinutes";
inline constexpr const char* kPushActionValue = "PushAction";

// The key of application id's own values.
inline std::string applicationKey(std::int32_t id) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", static_cast<int>(id));
    return std::string(kApplicationsKey) + "\\" + number;
}

// The web server's virtual roots (named where tolvar-runonce reads them).
inline constexpr const char* kVirtualRootsKey = services::kWebVirtualRootsKey;

}  // namespace tolvar::settings
