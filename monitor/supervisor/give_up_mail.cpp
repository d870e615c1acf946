#include "monitor/supervisor/give_up_mail.h"

#include <fstream>

namespace tolvar::supervisor {

namespace {

// Enough of the end of a log for its last lines, however long the log grew.
constexpr std::streamoff kTailBytes = 64 * 1024;

std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

}  // namespace

std::vector<std::string> lastLines(const std::string& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > kTailBytes ? size - kTailBytes : 0;
    in.seekg(from);
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t start = 0;
    if (from > 0) start = tail.find('\n') == std::string::npos ? tail.size() : tail.find('\n') + 1;  // a cut line
    while (start < tail.size()) {
        std::size_t end = tail.find('\n', start);
        if (end == std::string::npos) end = tail.size();
        std::string line = tail.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

std::string giveUpMessage(const monitor::ServerSettings& server, const std::string& service,
                          const std::vector<std::string>& logLines) {
    const std::string admin = oneLine(server.sender);
    std::string body = "The supervisor of the service " + oneLine(service) +
                       " gave up: its program ended too often. Monitoring of that service has stopped\r\n"
                       "until it is started again (tolvar-sc start " + oneLine(service) + ", or the console).\r\n";
    if (!logLines.empty()) {
        body += "\r\n--- the service's log (last " + std::to_string(logLines.size()) + " lines) ---\r\n";
        for (const auto& line : logLines) body += oneLine(line) + "\r\n";
    }
    return "From: " + admin + "\r\nTo: " + admin + "\r\nSubject: Tolvar: monitoring of " + oneLine(service) +
           " has stopped\r\n\r\n" + body;
}

std::string mailGiveUp(const monitor::ServerSettings& server, const std::string& service,
                       const std::vector<std::string>& logLines, const monitor::SendLimits& limits) {
    if (server.sender.empty() || server.smtpHost.empty()) {
        return "no mail about " + service + ": AdminMail or SmtpIp is not set";
    }
    const auto outcome = monitor::sendMail(monitor::mailServerOf(server), server.sender,
                                           giveUpMessage(server, service, logLines), -1, limits);
    if (outcome.ok()) return "mailed " + server.sender + " that monitoring of " + service + " has stopped";
    return "could not mail " + server.sender + " that monitoring of " + service + " has stopped: " + outcome.answer;
}

}  // namespace tolvar::supervisor
