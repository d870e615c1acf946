#pragma once
// One notification kind ("Calls" child) as its dialog edits it.
#include <cstdint>
#include <string>

#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {

struct NotificationSettings {
    std::string name;  // the kind's caption; never written
    bool logEnabled = false;
    std::string maxLine;  // as typed
    std::string subject;
    std::string body;
    std::int32_t interval = 1;  // minutes, 1 to 60
    // The recent log lines a mail appends: none when off or when the count is no number.
    int appendedLogLines() const;
    // The interval as the engine keeps it: a stored value outside 1 to 60 is brought within.
    int reportMinutes() const;
    bool operator==(const NotificationSettings&) const = default;
};

// The stored values; an interval that is missing stays 1.
NotificationSettings ReadNotification(const tolvar::xml::ElementRef& call);
// With log lines appended, the count must be a number of at least 1; without, anything goes.
bool LogLineCountAccepted(bool logEnabled, const std::string& maxLine);
// Writes every value back; the interval goes to "Options" child 1 when it exists.
void WriteNotification(const tolvar::xml::ElementRef& call, const NotificationSettings& settings);

}  // namespace tolvar::settings
