#pragma once
// The mail that tells the administrator that a service's supervisor gave up
// on it: monitoring of that application has stopped until someone starts it.
#include <string>
#include <vector>

#include "monitor/core/engine_settings.h"
#include "monitor/core/send_mail.h"

namespace tolvar::supervisor {

// How many of the service log's last lines the mail carries.
inline constexpr std::size_t kGiveUpLogLines = 20;

// The message to AdminMail (header, empty line, body; CR LF).
std::string giveUpMessage(const monitor::ServerSettings& server, const std::string& service,
                          const std::vector<std::string>& logLines);

// The last count lines of a file, read from its end; empty when it cannot be read.
std::vector<std::string> lastLines(const std::string& file, std::size_t count);

// Sends it through the server of the settings; the line to log says what came of it.
std::string mailGiveUp(const monitor::ServerSettings& server, const std::string& service,
                       const std::vector<std::string>& logLines, const monitor::SendLimits& limits = {});

}  // namespace tolvar::supervisor
