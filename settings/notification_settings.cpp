/*
 * Moves one notification kind's values between its XML element and the NotificationSettings a
 * dialog edits, and derives the numbers the engine uses from them. ReadNotification fills the
 * struct from child elements. LogLineCountAccepted checks the typed line count before
 * WriteNotification stores the values back, all but the name. The interval sits in the "Options"
 * element's child at index 1, and both directions leave it alone when that child is absent.
 */
#include "settings/notification_settings.h"

#include <algorithm>

#include "settings/settings_values.h"
#include "platform/numbered_error.h"

namespace tolvar::settings {

NotificationSettings ReadNotification(const tolvar::xml::ElementRef& call) {
    NotificationSettings settings;
    settings.name = childText(call, {"Name"});
    settings.logEnabled = toInteger(childText(call, {"Log", "Enable"})) != 0;
    settings.maxLine = childText(call, {"Log", "MaxLine"});
    settings.subject = childText(call, {"MailSubject"});
    settings.body = childText(call, {"MailBody"});
    // Without a child at index 1, the interval keeps its default of 1.
    if (auto interval = requireChild(call, "Options")->GetChildren(1)) {
        try {
            settings.interval = toInteger(interval->Text());
        } catch (const NumberedError&) {
            // A text that toInteger rejects reads as 1, the least interval.
            settings.interval = 1;
        }
    }
    return settings;
}

int NotificationSettings::appendedLogLines() const {
    if (!logEnabled) return 0;
    try {
        // A negative count such as "-5" gives 0, as does a text toInteger rejects.
        return std::max(toInteger(maxLine), 0);
    } catch (const NumberedError&) {
        return 0;
    }
}

// A stored 0 reports as 1 and 90 as 60, while interval keeps the stored value, so writing back
// does not change it.
int NotificationSettings::reportMinutes() const { return std::clamp(interval, 1, 60); }

bool LogLineCountAccepted(bool logEnabled, const std::string& maxLine) {
    if (!logEnabled) return true;
    // Digits only: "012" passes; "", "-1" and "1 2" do not.
    if (maxLine.empty() || !std::all_of(maxLine.begin(), maxLine.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // Needs one non-zero digit, so "000" (a count of 0) is refused and "010" accepted.
    return maxLine.find_first_not_of('0') != std::string::npos;
}

void WriteNotification(const tolvar::xml::ElementRef& call, const NotificationSettings& settings) {
    setChildText(call, {"Log", "Enable"}, settings.logEnabled ? "1" : "0");
    setChildText(call, {"Log", "MaxLine"}, settings.maxLine);
    setChildText(call, {"MailSubject"}, settings.subject);
    setChildText(call, {"MailBody"}, settings.body);
    if (auto interval = requireChild(call, "Options")->GetChildren(1)) {
        interval->SetText(std::to_string(settings.interval));
    }
}

}  // namespace tolvar::settings
