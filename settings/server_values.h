#pragma once
// The machine's values in the registry, typed: the one list of what each
// value means, what a missing one stands for and what bounds a number keeps,
// read and written alike by the engine, the supervisor, the console, the
// setup check and tolvar-web.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "mail/core/smtp_send.h"
#include "platform/registry.h"
#include "settings/registry_names.h"

namespace tolvar::settings {

// How one value of a key is read: its text, empty when missing or not text.
using RegKeyText = std::function<std::string(const char* name)>;
// How one value of a key is stored as text.
using RegKeyStore = std::function<void(const char* name, const std::string& text)>;

// The string values of RegKey in the machine's registry (others read as missing).
RegKeyText regKeyTextOf(const Registry& localMachine);

// The mail server the alerts go through (HKLM RegKey).
struct MailServer {
    std::string host;         // SmtpIp
    std::string port = "25";  // SmtpPort, 25 when missing
    std::string sender;       // AdminMail
    // SmtpTls, none when missing; nothing when its text names no mode: no
    // mail is sent then, rather than one with less protection than meant.
    std::optional<mail::TlsMode> tls = mail::TlsMode::None;
    std::string caFile{};        // SmtpCaFile; empty: the system's certificate store
    std::string user{};          // SmtpUser; log in when set
    std::string passwordFile{};  // SmtpPasswordFile, read at each send
    mail::AuthMechanism auth = mail::AuthMechanism::Offered;
    std::string storedTls{};  // SmtpTls as stored, to name it when it names no mode
    bool operator==(const MailServer&) const = default;
};

MailServer readMailServer(const RegKeyText& text);
MailServer readMailServer(const Registry& localMachine);
// All seven values in the console's order. SmtpTls is stored only when tls
// names a mode: a text that names none stays as the administrator wrote it.
void writeMailServer(const RegKeyStore& store, const MailServer& server);
// What the journal and the setup check say of an SmtpTls that names no mode.
std::string unusableTlsText(const MailServer& server);

// RestartCommand: how a hung application is restarted, no restart when empty.
std::string readRestartCommand(const Registry& localMachine);
// An empty command removes the value.
void writeRestartCommand(Registry& localMachine, const std::string& command);
// An application's own RestartCommand (under its applicationKey), empty when
// it has none; and the one its engine runs: its own, else the machine's.
std::string readOwnRestartCommand(const Registry& localMachine, std::int32_t applicationId);
void writeOwnRestartCommand(Registry& localMachine, std::int32_t applicationId, const std::string& command);
std::string restartCommandOf(const Registry& localMachine, std::int32_t applicationId);

// A broker: the one the engines publish on (HKLM RegKey), or one whose
// engines a console or tolvar-web watches (a subkey of kServersKey).
struct Broker {
    std::string url;                // MqttUrl: mqtt://host[:port] or mqtts://host[:port]; empty: none
    std::string user;               // MqttUser; no login when empty
    std::string passwordFile;       // MqttPasswordFile: its first line is the password
    std::string caFile;             // MqttCaFile; empty: the system's certificate authorities
    std::string prefix = "tolvar";  // MqttPrefix, "tolvar" when missing
    std::string machine;            // MachineName, as the engines of that machine have it
    bool operator==(const Broker&) const = default;
};

Broker readBroker(const RegKeyText& text);
void writeBroker(const RegKeyStore& store, const Broker& broker);
// The engines' broker, named by this machine's name.
Broker readMachineBroker(const Registry& localMachine, const std::string& hostName);

// MachineName as stored, empty when missing.
std::string storedMachineName(const Registry& localMachine);
// An empty name removes the value, so that the host name serves.
void writeMachineName(Registry& localMachine, const std::string& name);
// This machine as its engines name it: MachineName, else the host name.
std::string localMachineName(const Registry& localMachine);

// Where tolvar-web listens and its HTTPS files (HKLM RegKey), empty when missing.
struct WebValues {
    std::string listen;   // WebListen
    std::string config;   // WebConfig
    std::string tlsCert;  // WebTlsCert
    std::string tlsKey;   // WebTlsKey
    std::set<std::string> operators;  // WebOperators
    std::string badges;               // WebBadges
};
WebValues readWebValues(const Registry& localMachine);

// WebPublicUrl: the status page's address as its readers reach it, which
// every alert links to (the application's row on it).
inline constexpr std::size_t kMaxWebPublicUrl = 1000;
// Why url cannot be the status page's address; empty when it can. Empty is none.
std::string webPublicUrlProblem(std::string_view url);
struct WebPublicUrlRead {
    std::string url;       // the one to use; empty: no link
    std::string unusable;  // the journal's line for a stored one that cannot be used
};
WebPublicUrlRead readWebPublicUrl(const Registry& localMachine);
// An empty address removes the value.
void writeWebPublicUrl(Registry& localMachine, const std::string& url);
// The application's row on the page at publicUrl; empty when there is no page.
std::string applicationLink(const std::string& publicUrl, const std::string& notifyId);

// A whole number kept as a DWORD or as decimal text (as tolvar-reg set writes
// by default): what a missing one stands for and the range it is used in.
struct NumberValue {
    const char* name;
    std::uint32_t missing;
    std::uint32_t least;
    std::uint32_t most;
};
// HKLM RegKey: hang alerts after one are held back this many minutes; with
// the 5 of a missing value a single hang's alerts go out as ever, a flapping
// application's come as one summary.
inline constexpr NumberValue kAlertQuietMinutes{kAlertQuietMinutesValue, 5, 0, 24 * 60};
// An application's key (applicationKey): minutes between repeats of its hang alert.
inline constexpr NumberValue kRenotifyMinutes{kRenotifyMinutesValue, 0, 0, 24 * 60};
// HKLM RegKey: the days the incident history keeps.
inline constexpr NumberValue kHistoryDays{kHistoryDaysValue, 90, 1, 36500};

struct NumberRead {
    std::uint32_t value = 0;     // the one to use
    bool stored = false;         // the registry holds the value, usable or not
    std::string unusable;        // the stored text when it is not a number in range; empty when usable
};

// A number above the range is used as its greatest; any other that is not a
// number in range (text, negative, below the range) as the missing value.
NumberRead readNumber(const Registry& registry, const std::string& key, const NumberValue& number);
// Stored as a DWORD; nothing removes the value, so that the missing value serves.
void writeNumber(Registry& registry, const std::string& key, const NumberValue& number,
                 std::optional<std::uint32_t> value);
// The journal's line for a number that cannot be used: the value, its text and the value used instead.
std::string unusableNumberText(const NumberValue& number, const NumberRead& read);

}  // namespace tolvar::settings
