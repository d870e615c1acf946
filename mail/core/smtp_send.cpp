/*
 * Sends one message, or checks a login, through an SmtpEngine on the calling thread. PollSmtp
 * serves as both the engine's transport and its host. It forwards engine output to a
 * MailConnection and runs that connection's loop until Done arrives. The message goes in 64 KiB
 * pieces: the first through smtp, the rest through MoreData. Trace keeps the last server line for
 * the outcome and, with AuthMechanism::Offered, picks the mechanism from the EHLO reply. A login
 * check answers the engine's MAIL command with QUIT instead.
 */
#include "mail/core/smtp_send.h"

#include "platform/ascii_case.h"

namespace tolvar::mail {
namespace {

// The text after the first piece follows in pieces, as a host with a long message hands it over.
constexpr std::size_t kPiece = 64 * 1024;

// "250-AUTH LOGIN PLAIN": the mechanisms an EHLO reply line names, if it names any.
std::optional<AuthMechanism> bestOffered(const std::string& line) {
    // The character at index 3 may be "-" or a space. A size of at least 9 makes substr(9) valid.
    if (line.size() < 9 || line.compare(0, 3, "250") != 0 || !equalsIgnoringAsciiCase(line.substr(4, 5), "AUTH "))
        return std::nullopt;
    // Padding both ends makes each name match only as a whole word. "250-AUTH LOGIN PLAIN" gives "
    // login plain ", and that yields Plain because Plain is tried first.
    const std::string words = " " + asciiLower(line.substr(9)) + " ";
    if (words.find(" plain ") != std::string::npos) return AuthMechanism::Plain;
    if (words.find(" login ") != std::string::npos) return AuthMechanism::Login;
    if (words.find(" cram-md5 ") != std::string::npos) return AuthMechanism::CramMd5;
    return std::nullopt;
}

// The engine's transport and host in one: the engine sends through it, and
// the connection's loop feeds the engine what the socket says.
class PollSmtp : public SmtpTransport, public SmtpEvents {
public:
    PollSmtp(const SmtpAccount& server, const SmtpOptions& options)
        : server_(server), options_(options), connection_(options.cancelFd, options.limits), engine_(*this, *this) {
        connection_.setEvents(&engine_);
        engine_.setPort(server.port);
        engine_.setStartTlsRequired(server.tls == TlsMode::StartTls);
        // Offered asks for EHLO with a mechanism that the reply then replaces.
        engine_.setAuth(static_cast<std::int32_t>(server.auth == AuthMechanism::Offered ? AuthMechanism::Plain : server.auth));
        engine_.setUser(server.user);
        engine_.setPass(server.pass);
    }

    SmtpOutcome send(const std::string& from, const Recipients& to, const std::string& message) {
        // A 150 KiB message sends its first 64 KiB here, and rest_ keeps 86 KiB. MoreData then
        // hands out 64 KiB, then 22 KiB, then an empty string.
        rest_ = message.size() > kPiece ? message.substr(kPiece) : std::string();
        engine_.smtp(server_.host, message.substr(0, kPiece), from, to);
        return finish();
    }

    SmtpOutcome login() {
        stopAtMail_ = true;
        const std::string nobody = "postmaster@localhost";
        engine_.smtp(server_.host, "Subject: login\r\n\r\n", nobody, std::string(nobody));
        return finish();
    }

    void Connect(const std::string& host, const std::string& port, const std::string&) override {
        connection_.connect(host, port);
        // With implicit TLS, the handshake starts right after connecting, before the greeting is
        // read.
        if (server_.tls == TlsMode::Implicit) connection_.startTls({host, server_.caFile});
    }
    bool ReadyToSend() const override { return connection_.readyToSend(); }
    void SendData(std::string_view bytes) override {
        // In a login check, the MAIL command never goes out; QUIT takes its place. loggedIn_ lets
        // finish stop the loop once that QUIT has drained.
        if (stopAtMail_ && engine_.state() == SmtpState::Mail) {
            loggedIn_ = true;
            return connection_.send("QUIT\r\n");
        }
        connection_.send(bytes);
    }
    void Close() override { connection_.close(); }
    std::string LocalHostName() const override { return localHostName(); }
    bool StartTls() override { return connection_.startTls({server_.host, server_.caFile}); }

    void Done(std::int32_t Code, const std::string& Msg) override {
        done_ = true;
        outcome_.code = Code;
        outcome_.message = Msg;
    }
    void Trace(const std::string& Msg) override {
        if (options_.trace) options_.trace(Msg);
        // The last reply tells why a transfer failed.
        if (!Msg.empty() && Msg[0] >= '0' && Msg[0] <= '9') outcome_.lastReply = Msg;
        // Every AUTH line in the EHLO reply may reset the mechanism, so a later line overrides an
        // earlier one.
        if (server_.auth == AuthMechanism::Offered && engine_.state() == SmtpState::Ehlo)
            if (const auto best = bestOffered(Msg)) engine_.setAuth(static_cast<std::int32_t>(*best));
    }
    void MoreData(std::int16_t, std::string& Data) override {
        // at_ never passes rest_.size(), so this yields an empty string once the text runs out.
        Data = rest_.substr(at_, kPiece);
        at_ += Data.size();
    }
    void MimeHead(std::int16_t, std::int16_t, MimePartDescription&) override {}
    void MimeBody(std::int16_t, std::int16_t, std::string&) override {}
    void StatusText(const std::string&) override {}

private:
    SmtpOutcome finish() {
        if (engine_.running())
            connection_.run([this] { return done_ || (loggedIn_ && connection_.drained()); });
        // A login check that sent QUIT in place of MAIL counts as success, even without Done.
        if (loggedIn_ && !done_) {
            connection_.close();
            return {0, "", outcome_.lastReply};
        }
        // The loop ended without the engine reporting Done.
        if (!done_) outcome_ = {-1, "NO ANSWER", outcome_.lastReply};
        return outcome_;
    }

    const SmtpAccount& server_;
    const SmtpOptions& options_;
    MailConnection connection_;
    SmtpEngine engine_;
    std::string rest_;
    std::size_t at_ = 0;
    bool stopAtMail_ = false;
    bool loggedIn_ = false;
    bool done_ = false;
    SmtpOutcome outcome_;
};

}  // namespace

std::optional<TlsMode> tlsModeNamed(std::string_view name) {
    const std::string folded = asciiLower(name);
    if (folded == "none") return TlsMode::None;
    if (folded == "starttls") return TlsMode::StartTls;
    if (folded == "implicit") return TlsMode::Implicit;
    return std::nullopt;
}

const char* tlsModeText(TlsMode mode) {
    switch (mode) {
        case TlsMode::None: return "none";
        case TlsMode::StartTls: return "starttls";
        case TlsMode::Implicit: return "implicit";
    }
    // Reached only for a value outside the three enumerators.
    return "none";
}

std::string SmtpOutcome::answer() const {
    if (code == 0) return {};
    if (message.empty()) return lastReply;
    // For example, "RCPT failed" with last reply "550 no such user" gives "RCPT failed (550 no
    // such user)".
    if (!lastReply.empty() && message.find(lastReply) == std::string::npos) return message + " (" + lastReply + ")";
    return message;
}

SmtpOutcome sendOne(const SmtpAccount& server, const std::string& from, const Recipients& to,
                    const std::string& message, const SmtpOptions& options) {
    PollSmtp smtp(server, options);
    return smtp.send(from, to, message);
}

SmtpOutcome checkLogin(const SmtpAccount& server, const SmtpOptions& options) {
    PollSmtp smtp(server, options);
    return smtp.login();
}

}  // namespace tolvar::mail
