#pragma once
// The alerts the people on call get, each with words of its own. The
// no-response alert and the recovery after a restart take the texts of
// "Calls" children 1 and 2, as they always did; the other kinds keep theirs
// in "AlertTexts" (a child per kind with "MailSubject" and "MailBody"), an
// element that consoles before it never read and keep as they found it. A
// kind not stored there has its default text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "settings/notification_kind.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {

enum class AlertKind : std::int32_t {
    NoResponse,
    Repeat,                 // the hang lasts: its alert again
    RestartDone,            // the restart command was run
    Recovered,              // a hang ended without a restart
    RecoveredAfterRestart,  // ... with the first heartbeat after the restart
    Summary,                // the hangs held back in a quiet time, and the state now
    Acknowledged,           // someone is on the hang
    SilenceEnded,           // a hang that began in a silence lasts beyond it
    FailureReported,        // the application said it failed
    CertificateExpiring,    // a checked server's certificate ends soon
};
inline constexpr AlertKind kAlertKinds[] = {
    AlertKind::NoResponse, AlertKind::Repeat,       AlertKind::RestartDone,  AlertKind::Recovered,
    AlertKind::RecoveredAfterRestart, AlertKind::Summary, AlertKind::Acknowledged, AlertKind::SilenceEnded,
    AlertKind::FailureReported, AlertKind::CertificateExpiring,
};

struct AlertText {
    std::string subject;
    std::string body;
    bool operator==(const AlertText&) const = default;
};

// The kind's name as the console, the journal and the mails' titles give it.
const char* alertCaption(AlertKind kind);
// The "Calls" child whose texts the kind takes; nullopt for a kind with texts in "AlertTexts".
std::optional<NotificationKind> storedCallOf(AlertKind kind);
// The kind whose recipients get the alert by mail and whose log setting it
// follows; nullopt for one that only the webhooks are told of.
std::optional<NotificationKind> recipientsOf(AlertKind kind);
// The text a kind of "AlertTexts" has when none is stored.
AlertText defaultAlertText(AlertKind kind);

struct AlertTexts {
    std::map<AlertKind, AlertText> stored;  // only those unlike their default
    // The subject names the application and the machine after the stored one,
    // so that a mail client's list tells them apart; "NameInSubject" "0" keeps it alone.
    bool nameInSubject = true;

    // The kind's text of "AlertTexts": the stored one, else the default.
    AlertText text(AlertKind kind) const;
    // Stores text, or forgets the stored one when it is the default.
    void set(AlertKind kind, AlertText text);
    bool operator==(const AlertTexts&) const = default;
};

// Nothing stored when the element is missing.
AlertTexts ReadAlertTexts(const tolvar::xml::ElementRef& application);
// Writes what differs from the defaults; without anything, the element goes.
void WriteAlertTexts(const tolvar::xml::ElementRef& application, const AlertTexts& texts);

}  // namespace tolvar::settings
