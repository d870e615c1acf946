#pragma once
// The machine's settings in the registry (HKLM): the key and its values, as
// the console stores them and the engine and the setup check read them.
namespace tolvar::settings {

inline constexpr const char* kRegKey = "SOFTWARE\\TARN\\TOLVAR";

inline constexpr const char* kSmtpIpValue = "SmtpIp";
inline constexpr const char* kSmtpPortValue = "SmtpPort";
inline constexpr const char* kAdminMailValue = "AdminMail";
// The administrator's restart command of a hung application.
inline constexpr const char* kRestartCommandValue = "RestartCommand";

}  // namespace tolvar::settings
