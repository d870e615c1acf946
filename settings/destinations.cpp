/*
 * Converts notification destinations between their XML form ("Destinations" holding "Destination"
 * elements), a standalone text, the registry and a "destinations.xml" file beside the settings
 * file. destinationsIn and fill are the shared read and write steps every other function goes
 * through. Route kinds are stored as a bit mask and written as comma-separated names. Machine
 * destinations come from the registry value when it is present, and from the file otherwise.
 */
#include "settings/destinations.h"

#include <filesystem>

#include "platform/numbered_error.h"
#include "settings/registry_names.h"
#include "settings/settings_errors.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::settings {

namespace {

constexpr const char* kDestinations = "Destinations";
constexpr const char* kDestination = "Destination";

std::vector<Destination> destinationsIn(const tolvar::xml::ElementRef& element) {
    std::vector<Destination> destinations;
    for (const auto& child : element->children()) {
        // Other elements are skipped, as are destinations with an unknown Format, so they are
        // dropped without an error and disappear on the next write.
        if (child->TagName != kDestination) continue;
        const auto format = parseFormatName(child->GetAttribute("Format"));
        if (!format) continue;
        // The body template is the element's text; every other field is an attribute, and a
        // missing attribute reads as whatever GetAttribute gives for it.
        destinations.push_back({*format, child->GetAttribute("Name"), child->GetAttribute("Url"),
                                child->GetAttribute("Target"), child->GetAttribute("SecretFile"),
                                child->GetAttribute("ContentType"), child->Text(),
                                parseKindsText(child->GetAttribute("Kinds"))});
    }
    return destinations;
}

void fill(const tolvar::xml::ElementRef& element, const std::vector<Destination>& destinations) {
    // All children are removed first, so the element ends up holding exactly the given list;
    // elements of any other tag under it are lost.
    element->RemoveAllChild();
    for (const Destination& destination : destinations) {
        auto child = tolvar::xml::TarnXmlElement::Create();
        child->TagName = kDestination;
        child->SetAttribute("Format", formatName(destination.format));
        child->SetAttribute("Name", destination.name);
        child->SetAttribute("Url", destination.url);
        child->SetAttribute("Target", destination.target);
        child->SetAttribute("SecretFile", destination.secretFile);
        child->SetAttribute("ContentType", destination.contentType);
        child->SetAttribute("Kinds", kindsText(destination.kinds));
        child->SetText(destination.bodyTemplate);
        element->AppendChild(child);
    }
}

}  // namespace

const char* formatName(DestinationFormat format) {
    switch (format) {
        case DestinationFormat::Alertmanager: return "alertmanager";
        case DestinationFormat::PagerDuty: return "pagerduty";
        case DestinationFormat::Teams: return "teams";
        case DestinationFormat::Discord: return "discord";
        case DestinationFormat::Telegram: return "telegram";
        case DestinationFormat::Ntfy: return "ntfy";
        case DestinationFormat::Template: return "template";
    }
    // Reached only for a value outside the enumerators.
    return "template";
}

std::optional<DestinationFormat> parseFormatName(std::string_view name) {
    for (const DestinationFormat format : kDestinationFormats) {
        // An exact, case-sensitive match against each format's name; "Teams" is not found.
        if (name == formatName(format)) return format;
    }
    return std::nullopt;
}

const char* routeKindName(RouteKind kind) {
    switch (kind) {
        case RouteKind::NoResponse: return "no_response";
        case RouteKind::Repeat: return "repeat";
        case RouteKind::Recovered: return "recovered";
        case RouteKind::Summary: return "summary";
        case RouteKind::Acknowledged: return "acknowledged";
        case RouteKind::RestartDone: return "restart_done";
    }
    return "no_response";
}

RouteKind routeKindOf(AlertKind kind) {
    switch (kind) {
        case AlertKind::NoResponse:
        case AlertKind::SilenceEnded:
        case AlertKind::FailureReported:
        // Several alert kinds share a route, so a destination that takes no_response also gets
        // silence-ended, failure-reported and certificate alerts.
        case AlertKind::CertificateExpiring: return RouteKind::NoResponse;  // to those called for a hang, as its mail
        case AlertKind::Repeat: return RouteKind::Repeat;
        case AlertKind::RestartDone: return RouteKind::RestartDone;
        case AlertKind::Recovered:
        case AlertKind::RecoveredAfterRestart: return RouteKind::Recovered;
        case AlertKind::Summary: return RouteKind::Summary;
        case AlertKind::Acknowledged: return RouteKind::Acknowledged;
    }
    return RouteKind::NoResponse;
}

std::string kindsText(std::uint32_t kinds) {
    std::string text;
    for (const RouteKind kind : kRouteKinds) {
        // Bit n of the mask is the route kind whose enum value is n; names come in kRouteKinds
        // order whatever order the bits were set in.
        if (!(kinds & (1u << static_cast<unsigned>(kind)))) continue;
        if (!text.empty()) text += ',';
        text += routeKindName(kind);
    }
    return text;
}

std::uint32_t parseKindsText(std::string_view text) {
    std::uint32_t kinds = 0;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        // Only spaces are trimmed; a word that still does not match a name, as "Repeat" or
        // "bogus", adds nothing.
        std::string_view word = text.substr(0, comma);
        while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
        for (const RouteKind kind : kRouteKinds) {
            if (word == routeKindName(kind)) kinds |= 1u << static_cast<unsigned>(kind);
        }
        // A trailing comma leaves an empty rest and ends the loop; " repeat, bogus ,summary" gives
        // the Repeat and Summary bits, and an empty text gives 0.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return kinds;
}

std::vector<Destination> ReadDestinations(const tolvar::xml::ElementRef& parent) {
    if (!parent) throw objectNotSet();
    const auto element = parent->GetChildren(kDestinations);
    // A parent without the element has no destinations; only a null parent is an error.
    return element ? destinationsIn(element) : std::vector<Destination>{};
}

void WriteDestinations(const tolvar::xml::ElementRef& parent, const std::vector<Destination>& destinations) {
    if (!parent) throw objectNotSet();
    auto element = parent->GetChildren(kDestinations);
    // With no destinations the element is removed, so the parent reads the same as one where
    // destinations were never written.
    if (destinations.empty()) {
        if (element) parent->RemoveChild(element);
        return;
    }
    if (!element) {
        element = tolvar::xml::TarnXmlElement::Create();
        element->TagName = kDestinations;
        parent->AppendChild(element);
    }
    fill(element, destinations);
}

std::optional<std::vector<Destination>> parseDestinationsText(std::string_view text) {
    // The size is checked before parsing so an oversized text is never parsed.
    if (text.size() > kMaxDestinationsText) return std::nullopt;
    tolvar::xml::TarnXmlDoc document;
    try {
        document.ReadDoc(text, tolvar::xml::ByData);
    } catch (const NumberedError&) {
        return std::nullopt;
    }
    const auto root = document.Root();
    if (!root || root->TagName != kDestinations) return std::nullopt;
    auto destinations = destinationsIn(root);
    // Counted after unknown formats were dropped, so only recognised destinations count toward the
    // limit.
    if (destinations.size() > kMaxMachineDestinations) return std::nullopt;
    return destinations;
}

std::string destinationsText(const std::vector<Destination>& destinations) {
    tolvar::xml::TarnXmlDoc document;
    document.SetRoot(document.CreateElement(kDestinations));
    fill(document.Root(), destinations);
    std::string text;
    document.SaveDoc(tolvar::xml::ByData, text);
    return text;
}

MachineDestinations readMachineDestinations(const Registry& localMachine) {
    const std::optional<std::string> text = localMachine.getString(kRegKey, kDestinationsValue);
    // No registry value at all gives a default-constructed result.
    if (!text) return {};
    if (auto destinations = parseDestinationsText(*text)) return {std::move(*destinations), {}};
    // A value that fails parsing still yields a stored, empty list, so machineDestinationsOf uses
    // it and does not fall back to the file; the second member carries a message naming the value
    // and both limits.
    return {std::vector<Destination>{},
            std::string("ﾚｼﾞｽﾄﾘの ") + kDestinationsValue + " は Destinations 要素でないか、通知先が " +
                std::to_string(kMaxMachineDestinations) + " 件または " + std::to_string(kMaxDestinationsText) +
                " ﾊﾞｲﾄを超えるため、ﾏｼﾝの通知先はありません"};
}

void writeMachineDestinations(Registry& localMachine, const std::vector<Destination>& destinations) {
    localMachine.setString(kRegKey, kDestinationsValue, destinationsText(destinations));
}

std::vector<Destination> machineDestinationsOf(const MachineDestinations& registry, const std::string& settingsFile) {
    // A stored registry list, even an empty one, takes precedence over the file.
    if (registry.stored) return *registry.stored;
    return ReadMachineDestinations(machineDestinationsPath(settingsFile));
}

std::string machineDestinationsPath(const std::string& settingsFile) {
    return (std::filesystem::path(settingsFile).parent_path() / "destinations.xml").string();
}

std::vector<Destination> ReadMachineDestinations(const std::string& path) {
    std::error_code error;
    // A missing file, or an error while testing for it, means no destinations; errors while
    // reading an existing file reach the caller.
    if (!std::filesystem::exists(path, error)) return {};
    tolvar::xml::TarnXmlDoc document;
    document.ReadDoc(path, tolvar::xml::ByFile);
    return document.Root() ? ReadDestinations(document.Root()) : std::vector<Destination>{};
}

void WriteMachineDestinations(const std::string& path, const std::vector<Destination>& destinations) {
    tolvar::xml::TarnXmlDoc document;
    document.SetRoot(document.CreateElement("Machine"));
    // With an empty list WriteDestinations adds no element, so the file holds an empty "Machine"
    // root, which reads back as no destinations.
    WriteDestinations(document.Root(), destinations);
    std::string target = path;
    document.SaveDoc(tolvar::xml::ByFile, target);
}

}  // namespace tolvar::settings
