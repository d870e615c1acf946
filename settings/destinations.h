#pragma once
// Where an application's alerts go besides mail and the plain webhooks: an
// Alertmanager, a paging or chat service in its own format, or any service
// through a body the administrator writes. Each destination takes the alert
// kinds it was given. Its secret (a routing key, a bot token, a URL that holds
// a key) is never stored here: SecretFile names a file readable only by the
// engines' account and the administrators, whose first line is read at each
// send.
//
// Stored in the application as
//   <Destinations><Destination Format="ntfy" Name="..." Url="..." Target="..."
//     SecretFile="..." ContentType="..." Kinds="no_response,recovered">body template</Destination></Destinations>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "settings/alert_texts.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {

enum class DestinationFormat : std::int32_t { Alertmanager, PagerDuty, Teams, Discord, Telegram, Ntfy, Template };
inline constexpr DestinationFormat kDestinationFormats[] = {
    DestinationFormat::Alertmanager, DestinationFormat::PagerDuty, DestinationFormat::Teams, DestinationFormat::Discord,
    DestinationFormat::Telegram,     DestinationFormat::Ntfy,      DestinationFormat::Template,
};
// "alertmanager", "pagerduty", "teams", "discord", "telegram", "ntfy", "template".
const char* formatName(DestinationFormat format);
std::optional<DestinationFormat> parseFormatName(std::string_view name);

// The kinds a destination is given; every alert of a hang that lasts (a silence
// ended, a failure reported) is a NoResponse.
enum class RouteKind : std::int32_t { NoResponse, Repeat, Recovered, Summary, Acknowledged, RestartDone };
inline constexpr RouteKind kRouteKinds[] = {RouteKind::NoResponse, RouteKind::Repeat,       RouteKind::Recovered,
                                            RouteKind::Summary,    RouteKind::Acknowledged, RouteKind::RestartDone};
// "no_response", "repeat", "recovered", "summary", "acknowledged", "restart_done".
const char* routeKindName(RouteKind kind);
RouteKind routeKindOf(AlertKind kind);

struct Destination {
    DestinationFormat format = DestinationFormat::Template;
    std::string name;        // names it in the journal and the test alert's report
    std::string url;         // Alertmanager, ntfy, Telegram: the server; PagerDuty: its events URL (its own when empty)
    std::string target;      // Telegram: chat_id; ntfy: the topic
    std::string secretFile;  // see above; Teams, Discord, Template: the URL when Url is empty
    std::string contentType; // Template: of the body (JSON when empty)
    std::string bodyTemplate;
    std::uint32_t kinds = 0;  // bit 1 << RouteKind

    bool takes(RouteKind kind) const { return kinds & (1u << static_cast<unsigned>(kind)); }
    void give(RouteKind kind) { kinds |= 1u << static_cast<unsigned>(kind); }
    bool operator==(const Destination&) const = default;
};

// Every kind.
inline constexpr std::uint32_t kAllRouteKinds = (1u << std::size(kRouteKinds)) - 1;

// "no_response,recovered" and back; names not known are skipped.
std::string kindsText(std::uint32_t kinds);
std::uint32_t parseKindsText(std::string_view text);

// Destinations of an unknown format are skipped, so that a newer console's do not stop an engine.
std::vector<Destination> ReadDestinations(const tolvar::xml::ElementRef& parent);
// Removes the element when there are none, so the file reads as before.
void WriteDestinations(const tolvar::xml::ElementRef& parent, const std::vector<Destination>& destinations);

// The machine's destinations, for the applications that name none, are kept
// in the registry (HKLM RegKey, Destinations) as the text of a Destinations
// element: one value, so that a reader never meets half a list. A machine
// whose registry holds none still reads the file of earlier versions,
// destinations.xml beside the settings file (its root holding Destinations),
// until the console saves the list into the registry and removes the file.
inline constexpr std::size_t kMaxMachineDestinations = 16;  // as many as the alerts' queue has lanes
inline constexpr std::size_t kMaxDestinationsText = 64 * 1024;

// The element's text; nullopt when it is not one, holds more destinations
// than kMaxMachineDestinations or is longer than kMaxDestinationsText.
std::optional<std::vector<Destination>> parseDestinationsText(std::string_view text);
std::string destinationsText(const std::vector<Destination>& destinations);

struct MachineDestinations {
    // None when the registry holds no list: the file's serve then.
    std::optional<std::vector<Destination>> stored;
    // The journal's line for a value that does not read (none are used then); empty otherwise.
    std::string unusable;
    bool operator==(const MachineDestinations&) const = default;
};
MachineDestinations readMachineDestinations(const Registry& localMachine);
// Stored even when empty: an empty list is the administrator's, not a missing one.
void writeMachineDestinations(Registry& localMachine, const std::vector<Destination>& destinations);

std::string machineDestinationsPath(const std::string& settingsFile);
// None when the file does not exist; throws NumberedError when it does not read.
std::vector<Destination> ReadMachineDestinations(const std::string& path);
// Replaces the file atomically.
void WriteMachineDestinations(const std::string& path, const std::vector<Destination>& destinations);

// The machine's list: the registry's when it holds one, else the file's.
// Throws NumberedError when the file does not read.
std::vector<Destination> machineDestinationsOf(const MachineDestinations& registry, const std::string& settingsFile);
// An application's: its own, else the machine's.
inline const std::vector<Destination>& destinationsOf(const std::vector<Destination>& own,
                                                      const std::vector<Destination>& machine) {
    return own.empty() ? machine : own;
}

}  // namespace tolvar::settings
