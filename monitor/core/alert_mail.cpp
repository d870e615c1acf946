#include "monitor/core/alert_mail.h"

#include <ctime>

namespace tolvar::monitor {

namespace {

// Line ends of any kind become CR LF; a header value gets none at all.
std::string crlfText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string headerValue(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

const char* kindTitle(CallKind kind) {
    switch (kind) {
        case CallKind::NoResponse: return "無応答";
        case CallKind::AfterRestart: return "再起動後";
        case CallKind::Periodic: return "定時状態";
    }
    return "?";
}

}  // namespace

std::string mailDate(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    // The C locale's names, which is what the header wants.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long offset = local.tm_gmtoff / 60;
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday], local.tm_mday,
                  months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

std::vector<OutgoingMail> composeMails(const AppSettings& app, const ServerSettings& server, CallKind kind,
                                       const std::string& report, const std::vector<std::string>& logLines,
                                       std::chrono::system_clock::time_point now) {
    const CallSettings& call = app.call(kind);
    std::string body = crlfText(call.body);
    if (!body.empty() && body.substr(body.size() - 2) != "\r\n") body += "\r\n";
    body += "\r\n監視ID: " + app.notifyId + "\r\n";
    if (!app.name.empty()) body += "ｱﾌﾟﾘｹｰｼｮﾝ: " + crlfText(app.name) + "\r\n";
    if (!report.empty()) body += "\r\n" + crlfText(report);
    if (call.logLines > 0 && !logLines.empty()) {
        body += "\r\n--- ログ (最新 " + std::to_string(std::min<std::size_t>(logLines.size(), call.logLines)) + " 行) ---\r\n";
        const std::size_t first = logLines.size() > static_cast<std::size_t>(call.logLines)
                                      ? logLines.size() - static_cast<std::size_t>(call.logLines)
                                      : 0;
        for (std::size_t i = first; i < logLines.size(); ++i) body += crlfText(logLines[i]) + "\r\n";
    }

    std::vector<OutgoingMail> mails;
    for (const Recipient& recipient : app.recipients) {
        if (!recipient.receives(kind)) continue;
        std::string message = "From: " + headerValue(server.sender) + "\r\n" +
                              "To: " + headerValue(recipient.address) + "\r\n" +
                              "Subject: " + headerValue(call.subject) + "\r\n" +
                              "Date: " + mailDate(now) + "\r\n" +
                              "MIME-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
                              "Content-Transfer-Encoding: 7bit\r\n"
                              "\r\n" +
                              body;
        mails.push_back({recipient.address, std::move(message), std::string(kindTitle(kind)) + " → " + recipient.address});
    }
    return mails;
}

}  // namespace tolvar::monitor
