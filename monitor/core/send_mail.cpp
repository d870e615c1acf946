#include "monitor/core/send_mail.h"

#include <algorithm>

#include "channel/printable.h"
#include "mail/core/password_file.h"
#include "platform/loopback_host.h"

namespace tolvar::monitor {

namespace {

// The account to talk to, or why there is none (the password is never in it).
std::optional<mail::SmtpAccount> accountOf(const MailServer& server, std::string& problem) {
    if (!server.tls) {
        problem = settings::unusableTlsText(server);
        return std::nullopt;
    }
    mail::SmtpAccount account{server.host, server.port, *server.tls, server.caFile, mail::AuthMechanism::None, {}, {}};
    if (server.user.empty()) return account;
    // A login over plain SMTP would hand the password to every hop on the way;
    // only a server on this machine is spared the TLS.
    if (*server.tls == mail::TlsMode::None && !isLoopbackHost(server.host)) {
        problem = std::string("a login (") + settings::kSmtpUserValue + ") needs " + settings::kSmtpTlsValue +
                  " starttls or implicit: without TLS the password would cross the network readable";
        return std::nullopt;
    }
    if (server.passwordFile.empty()) {
        problem = std::string(settings::kSmtpUserValue) + " is set but " + settings::kSmtpPasswordFileValue + " is not";
        return std::nullopt;
    }
    const auto pass = mail::readPasswordFile(server.passwordFile, problem, mail::PasswordFileAccess::OwnerOnly);
    if (!pass) return std::nullopt;
    account.auth = server.auth;
    account.user = server.user;
    account.pass = *pass;
    return account;
}

// The server's words go into journals and mails: no control character of theirs reaches a terminal.
SendOutcome outcomeOf(const mail::SmtpOutcome& outcome) { return {outcome.code, channel::printable(outcome.answer())}; }

}  // namespace

bool isSendableAddress(std::string_view address) {
    return !address.empty() && std::none_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7F || c == '<' || c == '>';
    });
}

SendOutcome sendMail(const MailServer& server, const std::string& to, const std::string& message, int cancelFd,
                     const SendLimits& limits) {
    if (!isSendableAddress(to))
        return {-1, "the recipient address holds a line break, a space, < or > or a control character: " +
                        channel::printable(to)};
    std::string problem;
    const auto account = accountOf(server, problem);
    if (!account) return {-1, problem};
    mail::SmtpOptions options;
    options.cancelFd = cancelFd;
    options.limits = limits;
    return outcomeOf(mail::sendOne(*account, server.sender, std::vector<std::string>{to}, message, options));
}

SendOutcome checkMailLogin(const MailServer& server, const SendLimits& limits) {
    std::string problem;
    const auto account = accountOf(server, problem);
    if (!account) return {-1, problem};
    mail::SmtpOptions options;
    options.limits = limits;
    return outcomeOf(mail::checkLogin(*account, options));
}

}  // namespace tolvar::monitor
