#include "monitor/core/alert_mail.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>

#include "channel/printable.h"
#include "platform/line_ends.h"

namespace tolvar::monitor {

namespace {

// A header value gets no line end at all.
std::string headerValue(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

// "<time.random@domain>", the domain the sender's. A mail sent again after a
// crash carries the same, so the recipient's programs may see it is one.
std::string messageId(const std::string& sender) {
    std::string domain;
    const auto at = sender.rfind('@');
    if (at != std::string::npos)
        for (char c : sender.substr(at + 1))
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') domain += c;
    if (domain.empty()) domain = "localhost";
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    char local[64];
    std::snprintf(local, sizeof local, "%lld.%016llx", static_cast<long long>(micros),
                  static_cast<unsigned long long>(random()));
    return "<" + std::string(local) + "@" + domain + ">";
}

}  // namespace

const char* callKindTitle(CallKind kind) {
    switch (kind) {
        case CallKind::NoResponse: return "無応答";
        case CallKind::AfterRestart: return "再起動後";
        case CallKind::Periodic: return "定時状態";
    }
    return "?";
}


std::vector<OutgoingMail> composeMails(const AppSettings& app, const ServerSettings& server, CallKind kind,
                                       const std::string& report, const std::vector<std::string>& logLines) {
    const CallSettings& call = app.call(kind);
    std::string body = withLineEnds(call.body, "\r\n");
    if (!body.empty() && !body.ends_with("\r\n")) body += "\r\n";
    body += "\r\n監視ID: " + app.notifyId + "\r\n";
    if (!app.name.empty()) body += "ｱﾌﾟﾘｹｰｼｮﾝ: " + withLineEnds(app.name, "\r\n") + "\r\n";
    if (!report.empty()) body += "\r\n" + withLineEnds(report, "\r\n");
    if (call.logLines > 0 && !logLines.empty()) {
        body += "\r\n--- ログ (最新 " + std::to_string(std::min<std::size_t>(logLines.size(), call.logLines)) + " 行) ---\r\n";
        const std::size_t first = logLines.size() > static_cast<std::size_t>(call.logLines)
                                      ? logLines.size() - static_cast<std::size_t>(call.logLines)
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
