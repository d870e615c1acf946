#include "monitor/core/alert_mail.h"

#include <algorithm>

#include "channel/printable.h"
#include "monitor/core/message_id.h"
#include "platform/line_ends.h"

namespace tolvar::monitor {

namespace {

// A header value gets no line end at all.
std::string headerValue(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

}  // namespace

const char* callKindTitle(NotificationKind kind) {
    switch (kind) {
        case NotificationKind::NoResponse: return "無応答";
        case NotificationKind::AfterRestart: return "再起動後";
        case NotificationKind::Periodic: return "定時状態";
    }
    return "?";
}


const char* alertTitle(AlertKind kind) {
    switch (kind) {
        case AlertKind::Repeat: return "繰り返し";
        case AlertKind::Recovered: return "回復";
        case AlertKind::Acknowledged: return "確認";
        case AlertKind::Summary: return "まとめ";
        case AlertKind::CertificateExpiring: return "証明書";
    }
    return "?";
}

std::optional<NotificationKind> mailKindOf(AlertKind kind) {
    switch (kind) {
        case AlertKind::Repeat:
        case AlertKind::Summary:
        case AlertKind::CertificateExpiring: return NotificationKind::NoResponse;
        case AlertKind::Recovered: return NotificationKind::AfterRestart;
        case AlertKind::Acknowledged: break;
    }
    return std::nullopt;
}
std::vector<OutgoingMail> composeMails(const ApplicationSettings& app, const ServerSettings& server, NotificationKind kind,
                                       const std::string& report, const std::vector<std::string>& logLines,
                                       const std::string& machine) {
    const settings::NotificationSettings& call = app.notification(kind);
    std::string body = withLineEnds(call.body, "\r\n");
    if (!body.empty() && !body.ends_with("\r\n")) body += "\r\n";
    body += "\r\n監視ID: " + app.notifyId() + "\r\n";
    if (!app.name.empty()) body += "ｱﾌﾟﾘｹｰｼｮﾝ: " + withLineEnds(app.name, "\r\n") + "\r\n";
    if (!machine.empty()) body += "ﾏｼﾝ: " + headerValue(machine) + "\r\n";
    if (!report.empty()) body += "\r\n" + withLineEnds(report, "\r\n");
    const int lineCount = call.appendedLogLines();
    if (lineCount > 0 && !logLines.empty()) {
        body += "\r\n--- ログ (最新 " + std::to_string(std::min<std::size_t>(logLines.size(), lineCount)) + " 行) ---\r\n";
        const std::size_t first = logLines.size() > static_cast<std::size_t>(lineCount)
                                      ? logLines.size() - static_cast<std::size_t>(lineCount)
                                      : 0;
        for (std::size_t i = first; i < logLines.size(); ++i) body += withLineEnds(logLines[i], "\r\n") + "\r\n";
    }

    std::vector<OutgoingMail> mails;
    for (const Recipient& recipient : app.recipients) {
        if (!recipient.receives(kind)) continue;
        std::string message = "From: " + headerValue(server.sender) + "\r\n" +
                              "To: " + headerValue(recipient.address) + "\r\n" +
                              "Subject: " + headerValue(call.subject) + "\r\n" +
                              "Message-ID: " + messageId(server.sender) + "\r\n" +
                              "\r\n" +
                              body;
        // The title goes into journals: an address from the settings drives no terminal there.
        mails.push_back({recipient.address, std::move(message),
                         std::string(callKindTitle(kind)) + " → " + channel::printable(recipient.address)});
    }
    return mails;
}

}  // namespace tolvar::monitor
