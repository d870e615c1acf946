// mailsend: sends one plain message through the SMTP engine over a
// poll-driven connection, without Qt.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>

#include "mail/core/password_file.h"
#include "mail/core/smtp_send.h"
#include "mail/tools/tool_arguments.h"
#include "platform/program_version.h"
#include "platform/unique_fd.h"

using namespace tolvar::mail;

namespace {

// A server silent this long ends the transfer.
constexpr std::chrono::milliseconds kSilenceLimit{300 * 1000};

// SMTP wants CR LF; text files on Linux end their lines with LF alone.
std::string withCrLf(const std::string& text) {
    std::string out;
    // The extra capacity allows for about one added CR per 32 characters.
    out.reserve(text.size() + text.size() / 32);
    char previous = '\0';
    for (char c : text) {
        // An LF already preceded by CR is left alone, so "a\nb\r\nc" becomes "a\r\nb\r\nc". A lone
        // CR is passed through unchanged.
        if (c == '\n' && previous != '\r') out += '\r';
        out += c;
        previous = c;
    }
    return out;
}

std::string trimmed(const std::string& text) {
    constexpr const char* kBlank = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) return {};
    // The length runs from the first to the last non-blank character: "  pw \n" has first 2 and
    // last 3, giving "pw". An all-blank string returns empty above.
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

constexpr const char* kUsage =
    "usage: mailsend --server HOST [--port P] [--tls starttls|implicit|none] [--ca-file F]\n"
    "                [--auth 0-3 --user U --pass-file F] [--from ADDR] [--to ADDR]... [--trace] [MESSAGE-FILE]\n";

int usageError(const std::string& problem) {
    std::cerr << "mailsend: " << problem << '\n' << kUsage;
    return 2;
}

std::optional<std::string> readAll(const std::string& path) {
    // An empty path or "-" reads descriptor 0, which is never given to owned, so only a descriptor
    // this function opened is handed to it.
    const bool standardInput = path.empty() || path == "-";
    const std::string name = standardInput ? "standard input" : path;
    const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const tolvar::UniqueFd owned(standardInput ? -1 : fd);
    std::string bytes;
    // A failed open records its errno here and the loop below is skipped.
    int error = fd < 0 ? errno : 0;
    while (fd >= 0) {
        char piece[65536];
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        // Zero is end of file and a negative result is an error, and either ends the loop. An
        // empty file therefore yields an empty string, not nullopt.
        if (n <= 0) break;
        bytes.append(piece, static_cast<std::size_t>(n));
    }
    if (error != 0) {
        std::cerr << "mailsend: cannot read " << name << ": " << std::strerror(error) << '\n';
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine parser({
        {"help", "Show this help.", "", "", 'h'},
        {"version", "Show the version."},
        {"server", "SMTP server.", "host"},
        {"port", "Server port (25; 587 with --tls starttls, 465 with --tls implicit).", "port"},
        {"tls", "starttls: STARTTLS after EHLO, and no sending without it; implicit: TLS from the first byte; none (the default).",
         "mode", "none"},
        {"ca-file", "Trust the certificates of this PEM file instead of the system's.", "file"},
        {"auth", "0 none, 1 CRAM-MD5, 2 LOGIN, 3 PLAIN.", "mechanism", "0"},
        {"user", "User name for authentication.", "user"},
        {"pass-file", "File whose first line is the password.", "file"},
        {"from", "Sender (else the From field of the message).", "address"},
        {"to", "Recipient; repeat for more (else To, Cc and Bcc of the message).", "address"},
        {"trace", "Print the conversation on standard error."},
    });
    // Usage errors exit with 2, while failures to read or send exit with 1.
    if (!parser.parse(argc, argv)) return usageError(parser.errorText());
    if (parser.isSet("help")) {
        std::cout << parser.helpText(
            "Usage: mailsend [options] [MESSAGE-FILE]",
            "Sends one message (UTF-8 text: header, empty line, body) over SMTP. Exit status 0 when the server\n"
            "took the message, 1 when it did not (the reason on standard error), 2 for bad usage.",
            "MESSAGE-FILE   Message file; standard input without it.");
        return 0;
    }
    if (parser.isSet("version")) {
        tolvar::printVersion(std::cout, "mailsend");
        return 0;
    }
    if (!parser.isSet("server") || parser.value("server").empty()) return usageError("--server is required");
    if (parser.positional().size() > 1) return usageError("one message file at most");
    const std::string tlsName = parser.value("tls");
    // The name is checked against the three modes before tlsModeNamed is called, so any other text
    // becomes nullopt here.
    const std::optional<TlsMode> tls = tlsName == "none" || tlsName == "starttls" || tlsName == "implicit"
                                           ? tlsModeNamed(tlsName)
                                           : std::nullopt;
    if (!tls) return usageError("--tls must be starttls, implicit or none");
    // An explicit --port wins over the mode's default; otherwise starttls gives 587, implicit 465
    // and none 25. An invalid --port yields nullopt and exit 2.
    const std::optional<std::uint16_t> port = parser.isSet("port")        ? portNumber(parser.value("port"))
                                              : tls == TlsMode::StartTls ? 587
                                              : tls == TlsMode::Implicit ? 465
                                                                         : 25;
    if (!port) return usageError(kBadPort);
    const std::string authText = parser.value("auth");
    // Exactly one digit from 0 to 3 is accepted, so "10" or "" is rejected before the subtraction
    // below.
    if (authText.size() != 1 || authText[0] < '0' || authText[0] > '3') return usageError("--auth must be 0, 1, 2 or 3");
    const int auth = authText[0] - '0';
    if (auth != 0 && (!parser.isSet("user") || !parser.isSet("pass-file")))
        return usageError("--auth needs --user and --pass-file");

    // The port is passed on as decimal text, and the password stays empty until the file is read.
    SmtpAccount server{parser.value("server"), std::to_string(*port), *tls, parser.value("ca-file"),
                       static_cast<AuthMechanism>(auth), parser.value("user"), ""};
    // The password file is read whenever it is given, even with --auth 0.
    if (parser.isSet("pass-file")) {
        std::string problem;
        const std::optional<std::string> line = readPasswordFile(parser.value("pass-file"), problem);
        if (!line) {
            std::cerr << "mailsend: " << problem << '\n';
            return 1;
        }
        // Trimming drops the line's trailing newline and any surrounding blanks.
        server.pass = trimmed(*line);
    }
    const std::optional<std::string> input = readAll(parser.positional().empty() ? "" : parser.positional().front());
    // readAll has already printed the reason.
    if (!input) return 1;

    SmtpOptions options;
    options.limits.silence = kSilenceLimit;
    if (parser.isSet("trace")) options.trace = [](const std::string& line) { std::cerr << line << '\n'; };
    const std::vector<std::string> to = parser.values("to");
    Recipients recipients;
    // With no --to the recipients are left as default-constructed, so sendOne gets no explicit
    // list.
    if (!to.empty()) recipients = to;
    // The message is converted to CR LF line ends before it is sent.
    const SmtpOutcome outcome = sendOne(server, parser.value("from"), recipients, withCrLf(*input), options);
    if (!outcome.ok()) {
        std::cerr << "mailsend: not sent: " << outcome.message;
        // A code of -1 means the outcome carries no number, so none is printed.
        if (outcome.code != -1) std::cerr << " (error " << outcome.code << ")";
        std::cerr << '\n';
        return 1;
    }
    return 0;
}
