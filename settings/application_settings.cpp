/*
 * Converts an application element to and from ApplicationSettings. ReadApplication and
 * WriteApplication cover the same parts in the same order: the basic fields, "Jounal", the
 * numbered "Calls" children, "Admins", then the optional Webhooks, Check, destinations and
 * AlertTexts. A missing required child raises through requireChild, while the optional elements
 * are removed when empty. Recipients without an address are dropped on write and never count in
 * hasRecipients.
 */
#include "settings/application_settings.h"

#include <algorithm>

#include "settings/application_elements.h"
#include "settings/notify_id.h"
#include "settings/settings_errors.h"
#include "settings/settings_values.h"

namespace tolvar::settings {

namespace {

using tolvar::xml::ElementRef;

const char* flag(bool on) { return on ? "1" : "0"; }

constexpr const char* kWebhooks = "Webhooks";
constexpr const char* kWebhookUrl = "Url";

// Folds only ASCII A–Z in `text`; `prefix` must already be lowercase.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string ApplicationSettings::notifyId() const { return GetNotifyId(id); }

bool ApplicationSettings::hasRecipients(NotificationKind kind) const {
    // A recipient counts only with a non-empty address and the kind switched on; e.g. one with no
    // address but every flag set gives false.
    return std::any_of(recipients.begin(), recipients.end(),
                       [kind](const Recipient& r) { return !r.address.empty() && r.receives(kind); });
}

JournalPeriod journalPeriodOf(std::int32_t stored) {
    // A stored value other than the three named periods reads as Daily, so 7 gives Daily.
    switch (static_cast<JournalPeriod>(stored)) {
        case JournalPeriod::Daily:
        case JournalPeriod::Weekly:
        case JournalPeriod::Monthly: return static_cast<JournalPeriod>(stored);
    }
    return JournalPeriod::Daily;
}

JournalOptions ReadJournal(const ElementRef& application) {
    const auto journal = requireChild(application, "Jounal");
    // Any nonzero FileSaveEnable means on; WriteJournal writes it back as "1" or "0".
    return {toInteger(childText(journal, {"FileSaveEnable"})) != 0,
            static_cast<JournalContent>(toInteger(childText(journal, {"FileSaveType"}))),
            journalPeriodOf(toInteger(childText(journal, {"SaveInterVal"}))),
            childText(journal, {"FileDir"})};
}

std::vector<Recipient> ReadRecipients(const ElementRef& application) {
    std::vector<Recipient> recipients;
    for (const auto& admin : requireChild(application, "Admins")->children()) {
        Recipient recipient{childText(admin, {"Name"}), childText(admin, {"MailAddress"}), {}};
        // SendMail children are numbered from 1, so sendMail[0] is SendMail 1; only the exact text
        // "1" turns a flag on.
        for (std::size_t k = 0; k < kNotificationKinds; ++k) {
            recipient.sendMail[k] = childText(admin, {"SendMail", static_cast<std::int32_t>(k + 1)}) == "1";
        }
        recipients.push_back(std::move(recipient));
    }
    return recipients;
}

bool isWebhookUrl(std::string_view url) {
    std::string_view rest;
    // At most one scheme can match; with neither, `rest` stays empty and the URL is refused.
    for (std::string_view scheme : {"http://", "https://"}) {
        if (startsWithNoCase(url, scheme)) rest = url.substr(scheme.size());
    }
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
    // The whole URL is checked, so a space or control byte anywhere refuses it; bytes from 0x80 up
    // pass.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::vector<std::string> ReadWebhooks(const ElementRef& application) {
    if (!application) throw objectNotSet();
    std::vector<std::string> urls;
    if (const auto webhooks = application->GetChildren(kWebhooks)) {
        for (const auto& url : webhooks->children()) {
            // Children with another tag are skipped; the order of the URLs is kept.
            if (url->TagName == kWebhookUrl) urls.push_back(url->Text());
        }
    }
    return urls;
}

void WriteWebhooks(const ElementRef& application, const std::vector<std::string>& webhooks) {
    if (!application) throw objectNotSet();
    auto element = application->GetChildren(kWebhooks);
    // An empty list removes the element, leaving the application as if webhooks were never set.
    if (webhooks.empty()) {
        if (element) application->RemoveChild(element);
        return;
    }
    if (!element) {
        element = tolvar::xml::TarnXmlElement::Create();
        element->TagName = kWebhooks;
        application->AppendChild(element);
    }
    element->RemoveAllChild();
    for (const auto& url : webhooks) {
        auto child = tolvar::xml::TarnXmlElement::Create();
        child->TagName = kWebhookUrl;
        child->SetText(url);
        element->AppendChild(child);
    }
}

ApplicationSettings ReadApplication(const ElementRef& application) {
    ApplicationSettings settings;
    settings.id = applicationId(application);
    settings.name = childText(application, {"Basic", "Name"});
    settings.batchPath = childText(application, {"Basic", "BatchPath"});
    settings.journal = ReadJournal(application);
    const auto calls = requireChild(application, "Calls");
    // Calls child k + 1 gives notifications[k], and each one must exist.
    for (std::size_t k = 0; k < kNotificationKinds; ++k) {
        settings.notifications[k] = ReadNotification(requireChild(calls, static_cast<std::int32_t>(k + 1)));
    }
    settings.recipients = ReadRecipients(application);
    settings.webhooks = ReadWebhooks(application);
    settings.check = ReadCheck(application);
    settings.destinations = ReadDestinations(application);
    settings.alertTexts = ReadAlertTexts(application);
    return settings;
}

std::vector<ApplicationEntry> ListApplications(const ElementRef& applications) {
    if (!applications) throw objectNotSet();
    std::vector<ApplicationEntry> entries;
    for (const auto& application : applications->children())
        entries.push_back({applicationId(application), childText(application, {"Basic", "Name"})});
    return entries;
}

std::vector<ApplicationSettings> ReadApplications(const ElementRef& applications) {
    if (!applications) throw objectNotSet();
    std::vector<ApplicationSettings> all;
    for (const auto& application : applications->children()) all.push_back(ReadApplication(application));
    return all;
}

void WriteJournal(const ElementRef& application, const JournalOptions& journal) {
    const auto element = requireChild(application, "Jounal");
    setChildText(element, {"FileSaveEnable"}, flag(journal.saveToFile));
    setChildText(element, {"FileSaveType"}, std::to_string(static_cast<std::int32_t>(journal.content)));
    setChildText(element, {"SaveInterVal"}, std::to_string(static_cast<std::int32_t>(journal.period)));
    setChildText(element, {"FileDir"}, journal.folder);
}

void WriteRecipients(const ElementRef& application, const ElementRef& adminTemplate,
                     const std::vector<Recipient>& recipients) {
    const auto admins = requireChild(application, "Admins");
    if (!adminTemplate) throw objectNotSet();
    // Existing admins are dropped, and each new one starts as a copy of adminTemplate, so any
    // child not set here comes from the template.
    admins->RemoveAllChild();
    for (const auto& recipient : recipients) {
        // A recipient without an address is not written, so reading back after a write can give
        // fewer recipients.
        if (recipient.address.empty()) continue;
        auto admin = DeepCopyElement(adminTemplate);
        setChildText(admin, {"Name"}, recipient.name);
        setChildText(admin, {"MailAddress"}, recipient.address);
        for (std::size_t k = 0; k < kNotificationKinds; ++k) {
            setChildText(admin, {"SendMail", static_cast<std::int32_t>(k + 1)}, flag(recipient.sendMail[k]));
        }
        admins->AppendChild(admin);
    }
}

void WriteApplication(const ElementRef& application, const ApplicationSettings& settings,
                      const ElementRef& adminTemplate) {
    if (!adminTemplate) throw objectNotSet();  // before anything is changed
    setChildText(application, {"Basic", "Name"}, settings.name);
    setChildText(application, {"Basic", "BatchPath"}, settings.batchPath);
    WriteJournal(application, settings.journal);
    const auto calls = requireChild(application, "Calls");
    for (std::size_t k = 0; k < kNotificationKinds; ++k) {
        WriteNotification(requireChild(calls, static_cast<std::int32_t>(k + 1)), settings.notifications[k]);
    }
    WriteRecipients(application, adminTemplate, settings.recipients);
    WriteWebhooks(application, settings.webhooks);
    WriteCheck(application, settings.check);
    WriteDestinations(application, settings.destinations);
    WriteAlertTexts(application, settings.alertTexts);
}

AlertText ApplicationSettings::alertText(AlertKind kind) const {
    // The "Calls" kinds take their texts from their notification; the other kinds go to
    // alertTexts, which supplies the default when nothing is stored.
    if (const auto call = storedCallOf(kind)) return {notification(*call).subject, notification(*call).body};
    return alertTexts.text(kind);
}

}  // namespace tolvar::settings
