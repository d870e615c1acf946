#include "monitor/core/alert_mail.h"

#include <algorithm>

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

std::vector<OutgoingMail> composeMails(const AppSettings& app, const ServerSettings& server, CallKind kind,
                                       const std::string& report, const std::vector<std::string>& logLines) {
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
                              "\r\n" +
                              body;
        mails.push_back({recipient.address, std::move(message), std::string(kindTitle(kind)) + " → " + recipient.address});
    }
    return mails;
}

}  // namespace tolvar::monitor
