/*
 * Turns alerts and notification calls into words and then into mail messages. alertWords and
 * callWords build an AlertWords whose subject and body come from the application's settings for
 * the kind, with LF line ends; alertWords adds lines of facts taken from the Alert. composeMails
 * then turns such words into one message per matching recipient, switching to CRLF and appending
 * the monitor ID, the application, the machine and the latest log lines.
 */
#include "monitor/core/alert_mail.h"

#include <algorithm>

#include "channel/printable.h"
#include "monitor/core/message_id.h"
#include "platform/iso_time.h"
#include "platform/line_ends.h"
#include "platform/one_line.h"

namespace tolvar::monitor {

namespace {

bool isRecovery(AlertKind kind) { return kind == AlertKind::Recovered || kind == AlertKind::RecoveredAfterRestart; }

// The kinds that tell of a hang just acted on: its BatchPath has just been started.
bool startsHangWork(AlertKind kind) {
    return kind == AlertKind::NoResponse || kind == AlertKind::FailureReported || kind == AlertKind::SilenceEnded;
}

// With names on: subject "No reply", name "Shop", machine "web1" give "No reply: Shop (web1)"; an
// empty subject gives "Shop (web1)". An unnamed application shows its notifyId.
std::string subjectOf(const ApplicationSettings& app, const std::string& subject, const std::string& machine) {
    std::string line = oneLine(subject);
    if (!app.alertTexts.nameInSubject) return line;
    const std::string name = app.name.empty() ? app.notifyId() : oneLine(app.name);
    line += (line.empty() ? "" : ": ") + name;
    if (!machine.empty()) line += " (" + oneLine(machine) + ")";
    return line;
}

// The kind decides first for the restart and recovery kinds; otherwise the phase does, and Waiting
// or Watching give no line.
std::string restartLine(const Alert& alert) {
    switch (alert.kind) {
        case AlertKind::RestartDone:
        case AlertKind::RecoveredAfterRestart: return "再起動: 実行しました";
        case AlertKind::Recovered: return "再起動: していません";
        default: break;
    }
    switch (alert.phase) {
        case WatchPhase::RestartPending: {
            // Rounded up: 1.2 s reads as 2 seconds, and zero or less uses the wording without a
            // count.
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(alert.restartDelay).count();
            return "再起動: " + (seconds > 0 ? std::to_string(seconds) + " 秒後に" : std::string("まもなく")) +
                   "実行します (それまでに応答が戻れば中止します)";
        }
        case WatchPhase::Restarted: return "再起動: 実行しました (応答を待っています)";
        case WatchPhase::Hung: return "再起動: しません";
        case WatchPhase::Waiting:
        case WatchPhase::Watching: break;
    }
    return "";
}

// Empty lines are skipped, so a fact with nothing to say leaves no blank.
void addLine(std::string& body, const std::string& line) {
    if (!line.empty()) body += line + "\n";
}

}  // namespace

AlertWords alertWords(const ApplicationSettings& app, const Alert& alert, const std::string& machine,
                      std::chrono::system_clock::time_point at) {
    const settings::AlertText text = app.alertText(alert.kind);
    AlertWords words{settings::alertCaption(alert.kind), subjectOf(app, text.subject, machine),
                     withLineEnds(text.body, "\n")};
    std::string& body = words.body;
    // A non-empty settings text is ended with a line break; then a blank line sets the facts
    // apart.
    if (!body.empty() && !body.ends_with('\n')) body += '\n';
    body += '\n';

    // A recovery with a duration reports the past outage, not a lasting hang.
    const bool hangLasts = alert.lasted && !isRecovery(alert.kind);
    if (alert.lasted) {
        // The second the hang began, as the engine's state dates it.
        words.since = std::chrono::floor<std::chrono::seconds>(at - *alert.lasted);
        const std::string began = journalTime(*words.since);
        const auto lasted = std::chrono::duration_cast<std::chrono::seconds>(*alert.lasted);
        if (!hangLasts) addLine(body, "停止時間: " + durationText(lasted) + " (" + began + " から)");
        else if (alert.kind == AlertKind::SilenceEnded)
            addLine(body, "発生: " + began + " (保守中、" + durationText(lasted) + "前から応答しません)");
        else if (lasted.count() > 0)
            addLine(body, "発生: " + began + " (" + durationText(lasted) + "前から応答しません)");
        else addLine(body, "発生: " + began);
    }
    if (!isRecovery(alert.kind)) addLine(body, std::string("状態: ") + phaseText(alert.phase));
    addLine(body, restartLine(alert));
    // Only the kinds that just acted on a hang report the BatchPath, or that none is set.
    if (startsHangWork(alert.kind))
        addLine(body, app.batchPath.empty() ? "BatchPath: 設定されていません"
                                            : "BatchPath: " + oneLine(app.batchPath) + " を起動しました");
    // The end of maintenance names who held it, or a placeholder when unknown; any other kind
    // names who acknowledged, if anyone.
    if (alert.kind == AlertKind::SilenceEnded) {
        addLine(body, "保守: " + (alert.by.empty() ? std::string("不明") : oneLine(alert.by)) +
                          (alert.reason.empty() ? "" : " (" + oneLine(alert.reason) + ")") + " の保守は終わりました");
    } else if (!alert.by.empty()) {
        addLine(body, "確認済み: " + oneLine(alert.by));
    }
    if (!alert.report.empty()) body += "\n" + withLineEnds(alert.report, "\n") + "\n";

    // Instructions only while the hang lasts; acknowledging is offered until someone has, and
    // again once maintenance ends.
    if (hangLasts) {
        const std::string id = app.notifyId();
        body += "\n対応 (ﾏｼﾝ " + (machine.empty() ? std::string("?") : oneLine(machine)) + " で):\n";
        if (alert.by.empty() || alert.kind == AlertKind::SilenceEnded)
            body += "  確認済みにする (繰り返しの通知を止める): tolvar-notify ack " + id + " 名前\n";
        body += "  保守中にする (通知と再起動を止める): tolvar-notify silence " + id + " 分 理由\n";
    }
    while (body.ends_with("\n\n")) body.pop_back();
    return words;
}

AlertWords callWords(const ApplicationSettings& app, NotificationKind kind, const std::string& report,
                     const std::string& machine) {
    const settings::NotificationSettings& call = app.notification(kind);
    AlertWords words{callKindTitle(kind), subjectOf(app, call.subject, machine), withLineEnds(call.body, "\n")};
    if (!report.empty()) {
        if (!words.body.empty() && !words.body.ends_with('\n')) words.body += '\n';
        words.body += "\n" + withLineEnds(report, "\n");
    }
    return words;
}

// The fallback covers a value outside the enumerators.
const char* callKindTitle(NotificationKind kind) {
    switch (kind) {
        case NotificationKind::NoResponse: return "無応答";
        case NotificationKind::AfterRestart: return "再起動後";
        case NotificationKind::Periodic: return "定時状態";
    }
    return "?";
}

std::vector<OutgoingMail> composeMails(const ApplicationSettings& app, const MailServer& server,
                                       NotificationKind recipients, const AlertWords& words,
                                       const std::vector<std::string>& logLines, const std::string& machine) {
    // The body goes to CRLF and ends with one, before the identifying lines.
    std::string body = withLineEnds(words.body, "\r\n");
    if (!body.empty() && !body.ends_with("\r\n")) body += "\r\n";
    body += "\r\n監視ID: " + app.notifyId() + "\r\n";
    if (!app.name.empty()) body += "ｱﾌﾟﾘｹｰｼｮﾝ: " + oneLine(app.name) + "\r\n";
    if (!machine.empty()) body += "ﾏｼﾝ: " + oneLine(machine) + "\r\n";
    // Example: 50 log lines with a setting of 20 give a header of 20 and start at index 30; a
    // setting of 100 gives 50 from index 0.
    const int lineCount = app.notification(recipients).appendedLogLines();
    if (lineCount > 0 && !logLines.empty()) {
        body += "\r\n--- ログ (最新 " + std::to_string(std::min<std::size_t>(logLines.size(), lineCount)) + " 行) ---\r\n";
        const std::size_t first = logLines.size() > static_cast<std::size_t>(lineCount)
                                      ? logLines.size() - static_cast<std::size_t>(lineCount)
                                      : 0;
        for (std::size_t i = first; i < logLines.size(); ++i) body += withLineEnds(logLines[i], "\r\n") + "\r\n";
    }

    std::vector<OutgoingMail> mails;
    // Recipients not taking this kind get no mail; each mail gets its own Message-ID from
    // messageId.
    for (const Recipient& recipient : app.recipients) {
        if (!recipient.receives(recipients)) continue;
        std::string message = "From: " + oneLine(server.sender) + "\r\n" +
                              "To: " + oneLine(recipient.address) + "\r\n" +
                              "Subject: " + oneLine(words.subject) + "\r\n" +
                              "Message-ID: " + messageId(server.sender) + "\r\n" +
                              "\r\n" +
                              body;
        // The title goes into journals: an address from the settings drives no terminal there.
        mails.push_back({recipient.address, std::move(message), words.title + " → " + channel::printable(recipient.address)});
    }
    return mails;
}

}  // namespace tolvar::monitor
