#pragma once
// One watched application as typed values, and its element ("Application"
// under "Applications") of the settings document. Reading raises error 91
// for a missing element and 13 for a number that is none; writing changes
// only the values below, so elements it does not know stay as they are.
// The webhook URLs live in "Webhooks" ("Url" children), an element that
// consoles before it never read and keep as they found it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/application_check.h"
#include "settings/alert_texts.h"
#include "settings/destinations.h"
#include "settings/notification_kind.h"
#include "settings/notification_settings.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {

// "FileSaveType".
enum class JournalContent : std::int32_t { All = 0, ErrorsOnly = 1 };
// "SaveInterVal": when a new journal file begins.
enum class JournalPeriod : std::int32_t { Daily = 0, Weekly = 1, Monthly = 2 };
// A stored value outside the three is daily: the console checks no period
// for it and saves daily, and every reader must name the same file.
JournalPeriod journalPeriodOf(std::int32_t stored);

// "Jounal".
struct JournalOptions {
    bool saveToFile = true;  // FileSaveEnable
    JournalContent content = JournalContent::All;
    JournalPeriod period = JournalPeriod::Daily;
    std::string folder;  // FileDir
    bool operator==(const JournalOptions&) const = default;
};

// One "Admin" of "Admins".
struct Recipient {
    std::string name;
    std::string address;  // MailAddress; a recipient without one is not stored
    std::array<bool, kNotificationKinds> sendMail{};  // SendMail children are "1"
    bool receives(NotificationKind kind) const { return sendMail[static_cast<std::size_t>(kind) - 1]; }
    bool operator==(const Recipient&) const = default;
};

struct ApplicationSettings {
    std::int32_t id = 0;  // the attribute "Id"; given by AssignNewApplicationId
    std::string name;
    std::string batchPath;  // started when the application hangs
    JournalOptions journal;
    std::array<NotificationSettings, kNotificationKinds> notifications;
    std::vector<Recipient> recipients;
    std::vector<std::string> webhooks;  // each alert is posted to every one
    ApplicationCheck check;             // made by the engine, beside or instead of heartbeats
    std::vector<Destination> destinations;  // none: the machine's
    AlertTexts alertTexts;

    // The kind's subject and body as stored (in "Calls" or "AlertTexts") or by default.
    AlertText alertText(AlertKind kind) const;

    std::string notifyId() const;
    // Some recipient with an address receives mails of the kind.
    bool hasRecipients(NotificationKind kind) const;
    const NotificationSettings& notification(NotificationKind kind) const {
        return notifications[static_cast<std::size_t>(kind) - 1];
    }
    NotificationSettings& notification(NotificationKind kind) {
        return notifications[static_cast<std::size_t>(kind) - 1];
    }
    bool operator==(const ApplicationSettings&) const = default;
};

// What a list of the applications shows of each; reading it needs no more of
// an application than its Id and name.
struct ApplicationEntry {
    std::int32_t id = 0;
    std::string name;
};

ApplicationSettings ReadApplication(const tolvar::xml::ElementRef& application);
// The Id and name of every application of "Applications", in order.
std::vector<ApplicationEntry> ListApplications(const tolvar::xml::ElementRef& applications);
// Every application of "Applications", in order.
std::vector<ApplicationSettings> ReadApplications(const tolvar::xml::ElementRef& applications);
JournalOptions ReadJournal(const tolvar::xml::ElementRef& application);
// All stored recipients, in order.
std::vector<Recipient> ReadRecipients(const tolvar::xml::ElementRef& application);

// A URL a webhook may be posted to: http:// or https:// (any case) and a
// host, with no spaces or control characters anywhere.
bool isWebhookUrl(std::string_view url);

// The stored URLs, in order; none when the element is missing.
std::vector<std::string> ReadWebhooks(const tolvar::xml::ElementRef& application);
// Replaces the URLs; without any, the element goes, so the application
// reads as a console before webhooks wrote it.
void WriteWebhooks(const tolvar::xml::ElementRef& application, const std::vector<std::string>& webhooks);

// Writes name, BatchPath, the journal options, the notifications and the
// recipients, the webhooks, the check and the alert texts; the Id is left as it is. Recipients are stored as copies of
// adminTemplate ("Initialize"/"Admin").
void WriteApplication(const tolvar::xml::ElementRef& application, const ApplicationSettings& settings,
                      const tolvar::xml::ElementRef& adminTemplate);
void WriteJournal(const tolvar::xml::ElementRef& application, const JournalOptions& journal);
// Replaces "Admins" by one copy of the template per recipient with an address.
void WriteRecipients(const tolvar::xml::ElementRef& application, const tolvar::xml::ElementRef& adminTemplate,
                     const std::vector<Recipient>& recipients);

}  // namespace tolvar::settings
