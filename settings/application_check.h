#pragma once
// The check an engine makes of its application, beside or instead of its
// heartbeats: an HTTP(S) request or a TCP connect. Stored as the element
// "Check" of the application, which readers before it never read; an
// application without it is watched by its heartbeats alone.
#include <cstdint>
#include <optional>
#include <string>

#include "settings/status_codes.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {

// "Check"/"Kind".
enum class CheckKind : std::int32_t { None = 0, Http = 1, Tcp = 2 };
// "Check"/"Method".
enum class CheckMethod : std::int32_t { Get = 0, Head = 1 };

struct ApplicationCheck {
    CheckKind kind = CheckKind::None;
    // HTTP(S)
    std::string url;
    CheckMethod method = CheckMethod::Get;
    ExpectedStatus expectedStatus;
    std::string keyword;        // empty: the body is not looked at
    bool keywordAbsent = false;  // the keyword must not appear
    bool followRedirects = true;
    bool verifyCertificate = true;
    std::string caFile;  // empty: the machine's CAs
    std::int32_t certificateWarningDays = 14;  // 0: no warning
    // TCP
    std::string host;
    std::int32_t port = 0;
    // Both: seconds.
    std::int32_t timeoutSeconds = 10;
    std::int32_t intervalSeconds = 60;
    // As a heartbeat would say them: hung after this long without a success, and the restart.
    std::int32_t unstableSeconds = 180;
    bool restart = false;
    std::int32_t restartDelaySeconds = 0;

    bool enabled() const { return kind != CheckKind::None; }
    // The time-out, never longer than the interval, so one check ends before the next is due.
    std::int32_t effectiveTimeoutSeconds() const;
    bool operator==(const ApplicationCheck&) const = default;
};

inline constexpr std::int32_t kLongestCheckInterval = 86400;

// The stored check; none when the element is missing. A value that is no
// number or out of its bounds reads as its default, so a hand-edited file
// still watches.
ApplicationCheck ReadCheck(const tolvar::xml::ElementRef& application);
// Replaces the element; without a check, it goes, so the application reads
// as a console before checks wrote it.
void WriteCheck(const tolvar::xml::ElementRef& application, const ApplicationCheck& check);

// Why a check cannot be made as set, in the console's words; nullopt when it can.
std::optional<std::string> CheckProblem(const ApplicationCheck& check);

}  // namespace tolvar::settings
