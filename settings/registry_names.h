#pragma once
// The machine's settings in the registry (HKLM): the key and its values, as
// the console stores them and the engine, the setup check and the test web
// server read them.
namespace tolvar::settings {

inline constexpr const char* kRegKey = "SOFTWARE\\TARN\\TOLVAR";

inline constexpr const char* kSmtpIpValue = "SmtpIp";
inline constexpr const char* kSmtpPortValue = "SmtpPort";
inline constexpr const char* kAdminMailValue = "AdminMail";
// The administrator's restart command of a hung application.
inline constexpr const char* kRestartCommandValue = "RestartCommand";
// Host (and port) of the local web server that the environment test asks.
inline constexpr const char* kTestHostValue = "TestHost";

// The web server's virtual roots: the URL path as the value name, the folder
// and flags as its text.
inline constexpr const char* kVirtualRootsKey = "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots";

}  // namespace tolvar::settings
