/*
 * Reads, writes and validates an application's "Check" element. ReadCheck starts from the
 * ApplicationCheck defaults and overlays each child through textOf, numberOf and flagOf, where a
 * missing, non-numeric or out-of-range value keeps a fallback. WriteCheck rewrites every field as
 * text in the same forms that ReadCheck accepts. CheckProblem judges only the fields that the
 * chosen kind uses.
 */
#include "settings/application_check.h"

#include <algorithm>

#include "settings/application_settings.h"
#include "settings/settings_errors.h"
#include "settings/settings_values.h"

namespace tolvar::settings {

namespace {

using tolvar::xml::ElementRef;

constexpr const char* kCheck = "Check";

std::optional<std::string> textOf(const ElementRef& check, const char* name) {
    const auto child = check->GetChildren(name);
    if (!child) return std::nullopt;
    return child->Text();
}

// Falls back when the child is missing, when toInteger throws, or when the value lies outside
// lowest..highest inclusive; e.g. Port "70000" with bounds 0..65535 gives 0.
std::int32_t numberOf(const ElementRef& check, const char* name, std::int32_t fallback, std::int32_t lowest,
                      std::int32_t highest) {
    const auto text = textOf(check, name);
    if (!text) return fallback;
    try {
        const std::int32_t value = toInteger(*text);
        return value < lowest || value > highest ? fallback : value;
    } catch (const std::exception&) {
        return fallback;
    }
}

bool flagOf(const ElementRef& check, const char* name, bool fallback) {
    const auto text = textOf(check, name);
    // Only the exact text "1" is true; "true" or "yes" read as false, and a missing child gives
    // the fallback.
    return text ? *text == "1" : fallback;
}

void add(const ElementRef& check, const char* name, const std::string& text) {
    auto child = tolvar::xml::TarnXmlElement::Create();
    child->TagName = name;
    child->SetText(text);
    check->AppendChild(child);
}

}  // namespace

std::int32_t ApplicationCheck::effectiveTimeoutSeconds() const {
    // max(1, interval) keeps clamp's upper bound at least its lower one. For example, timeout 30
    // with interval 10 gives 10, timeout 0 gives 1, and interval 0 gives 1.
    return std::clamp(timeoutSeconds, 1, std::max(1, intervalSeconds));
}

ApplicationCheck ReadCheck(const ElementRef& application) {
    if (!application) throw objectNotSet();
    ApplicationCheck check;
    const auto element = application->GetChildren(kCheck);
    // Without the element, the check stays kind None.
    if (!element) return check;
    const ApplicationCheck defaults;
    // Bounding Kind to 0..2 (and Method to 0..1 below) keeps each cast to a named enumerator.
    check.kind = static_cast<CheckKind>(numberOf(element, "Kind", 0, 0, 2));
    check.url = textOf(element, "Url").value_or("");
    check.method = static_cast<CheckMethod>(numberOf(element, "Method", 0, 0, 1));
    if (const auto status = textOf(element, "Status"))
        check.expectedStatus = ExpectedStatus::parse(*status).value_or(ExpectedStatus());
    check.keyword = textOf(element, "Keyword").value_or("");
    check.keywordAbsent = flagOf(element, "KeywordAbsent", false);
    check.followRedirects = flagOf(element, "FollowRedirects", true);
    check.verifyCertificate = flagOf(element, "VerifyCertificate", true);
    check.caFile = textOf(element, "CaFile").value_or("");
    check.certificateWarningDays =
        numberOf(element, "CertificateWarningDays", defaults.certificateWarningDays, 0, 3650);
    check.host = textOf(element, "Host").value_or("");
    check.port = numberOf(element, "Port", 0, 0, 65535);
    check.timeoutSeconds = numberOf(element, "Timeout", defaults.timeoutSeconds, 1, kLongestCheckInterval);
    check.intervalSeconds = numberOf(element, "Interval", defaults.intervalSeconds, 1, kLongestCheckInterval);
    // Unstable may run to seven times the longest interval, 604800 seconds.
    check.unstableSeconds = numberOf(element, "Unstable", defaults.unstableSeconds, 1, kLongestCheckInterval * 7);
    check.restart = flagOf(element, "Restart", false);
    check.restartDelaySeconds = numberOf(element, "RestartDelay", 0, 0, kLongestCheckInterval);
    return check;
}

void WriteCheck(const ElementRef& application, const ApplicationCheck& check) {
    if (!application) throw objectNotSet();
    auto element = application->GetChildren(kCheck);
    // Kind None removes the element, discarding every other field even if it was set.
    if (!check.enabled()) {
        if (element) application->RemoveChild(element);
        return;
    }
    if (!element) {
        element = tolvar::xml::TarnXmlElement::Create();
        element->TagName = kCheck;
        application->AppendChild(element);
    }
    // Every field is written afresh, empty strings included.
    element->RemoveAllChild();
    auto number = [](std::int32_t value) { return std::to_string(value); };
    auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    add(element, "Kind", number(static_cast<std::int32_t>(check.kind)));
    add(element, "Url", check.url);
    add(element, "Method", number(static_cast<std::int32_t>(check.method)));
    add(element, "Status", check.expectedStatus.text());
    add(element, "Keyword", check.keyword);
    add(element, "KeywordAbsent", flag(check.keywordAbsent));
    add(element, "FollowRedirects", flag(check.followRedirects));
    add(element, "VerifyCertificate", flag(check.verifyCertificate));
    add(element, "CaFile", check.caFile);
    add(element, "CertificateWarningDays", number(check.certificateWarningDays));
    add(element, "Host", check.host);
    add(element, "Port", number(check.port));
    add(element, "Timeout", number(check.timeoutSeconds));
    add(element, "Interval", number(check.intervalSeconds));
    add(element, "Unstable", number(check.unstableSeconds));
    add(element, "Restart", flag(check.restart));
    add(element, "RestartDelay", number(check.restartDelaySeconds));
}

std::optional<std::string> CheckProblem(const ApplicationCheck& check) {
    switch (check.kind) {
        case CheckKind::None: return std::nullopt;
        case CheckKind::Http:
            if (!isWebhookUrl(check.url)) return "確認する URL は http:// か https:// で始めてください。";
            return std::nullopt;
        case CheckKind::Tcp:
            // Rejects whitespace and "/", so "example.com/x" is refused here.
            if (check.host.empty() || check.host.find_first_of(" \t\r\n/") != std::string::npos)
                return "確認するﾎｽﾄ名を指定してください。";
            if (check.port < 1 || check.port > 65535) return "ﾎﾟｰﾄ番号は 1 から 65535 で指定してください。";
            return std::nullopt;
    }
    // Reached only for a kind value outside the named CheckKind members.
    return "確認の種類が正しくありません。";
}

}  // namespace tolvar::settings
