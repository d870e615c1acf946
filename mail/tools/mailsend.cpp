// mailsend: sends one plain message through the SMTP engine on a Qt event
// loop, without a window.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <optional>

#include "mail/core/smtp_engine.h"
#include "mail/tools/tool_arguments.h"
#include "mail/ui/qt_smtp_transport.h"
#include "platform/numbered_error.h"
#include "platform/program_version.h"

using namespace tolvar::mail;

namespace {

constexpr std::size_t kPiece = 64 * 1024;

// SMTP wants CR LF; text files on Linux end their lines with LF alone.
std::string withCrLf(const QByteArray& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()) + static_cast<std::size_t>(text.size()) / 32);
    char previous = '\0';
    for (char c : text) {
        if (c == '\n' && previous != '\r') out += '\r';
        out += c;
        previous = c;
    }
    return out;
}

class ToolHost : public SmtpEvents {
public:
    ToolHost(std::string rest, bool trace) : rest_(std::move(rest)), trace_(trace) {}

    void Done(std::int32_t Code, const std::string& Msg) override {
        code = Code;
        message = Msg;
        QCoreApplication::exit(Code == 0 ? 0 : 1);
    }
    void Trace(const std::string& Msg) override {
        if (trace_) std::cerr << Msg << '\n';
    }
    // The text after the first piece follows in pieces, as a host with a long message does.
    void MoreData(std::int16_t, std::string& Data) override {
        Data = rest_.substr(at_, kPiece);
        at_ += Data.size();
    }
    void MimeHead(std::int16_t, std::int16_t, MimePartDescription&) override {}
    void MimeBody(std::int16_t, std::int16_t, std::string&) override {}
    void StatusText(const std::string&) override {}

    std::int32_t code = -1;
    std::string message = "NO ANSWER";

private:
    std::string rest_;
    std::size_t at_ = 0;
    bool trace_;
};

constexpr const char* kUsage =
    "usage: mailsend --server HOST [--port P] [--tls starttls|implicit|none] [--ca-file F]\n"
    "                [--auth 0-3 --user U --pass-file F] [--from ADDR] [--to ADDR]... [--trace] [MESSAGE-FILE]\n";

int usageError(const std::string& problem) {
    std::cerr << "mailsend: " << problem << '\n' << kUsage;
    return 2;
}

std::optional<QByteArray> readAll(const QString& path) {
    QFile file;
    const bool opened = path.isEmpty() || path == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                                       : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    const std::string name = path.isEmpty() || path == "-" ? "standard input" : path.toStdString();
    if (!opened) {
        std::cerr << "mailsend: cannot read " << name << ": " << file.errorString().toStdString() << '\n';
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        std::cerr << "mailsend: cannot read " << name << ": " << file.errorString().toStdString() << '\n';
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mailsend");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Sends one message (UTF-8 text: header, empty line, body) over SMTP. Exit status 0 when the server\n"
        "took the message, 1 when it did not (the reason on standard error), 2 for bad usage.");
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version("version", "Show the version.");
    parser.addOptions({help, version});
    parser.addOptions({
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
    parser.addPositionalArgument("message", "Message file; standard input without it.");
    if (!parser.parse(QCoreApplication::arguments())) return usageError(parser.errorText().toStdString());
    if (parser.isSet(help)) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    if (parser.isSet(version)) {
        tolvar::printVersion(std::cout, "mailsend");
        return 0;
    }
    if (!parser.isSet("server") || parser.value("server").isEmpty()) return usageError("--server is required");
    if (parser.positionalArguments().size() > 1) return usageError("one message file at most");
    const QString tls = parser.value("tls");
    if (tls != "none" && tls != "starttls" && tls != "implicit") return usageError("--tls must be starttls, implicit or none");
    const std::optional<std::uint16_t> port =
        parser.isSet("port") ? portNumber(parser.value("port")) : tls == "starttls" ? 587 : tls == "implicit" ? 465 : 25;
    if (!port) return usageError(kBadPort);
    bool isNumber = false;
    const int auth = parser.value("auth").toInt(&isNumber);
    if (!isNumber || auth < 0 || auth > 3) return usageError("--auth must be 0, 1, 2 or 3");
    if (auth != 0 && (!parser.isSet("user") || !parser.isSet("pass-file")))
        return usageError("--auth needs --user and --pass-file");

    std::string pass;
    if (parser.isSet("pass-file")) {
        std::string problem;
        const std::optional<std::string> line = readPasswordFile(parser.value("pass-file"), problem);
        if (!line) {
            std::cerr << "mailsend: " << problem << '\n';
            return 1;
        }
        pass = QByteArray::fromStdString(*line).trimmed().toStdString();
    }
    const std::optional<QByteArray> input = readAll(parser.positionalArguments().value(0));
    if (!input) return 1;
    const std::string message = withCrLf(*input);
    ToolHost host(message.size() > kPiece ? message.substr(kPiece) : std::string(), parser.isSet("trace"));
    QtSmtpTransport transport;
    SmtpEngine engine(transport, host);
    transport.setEngine(&engine);
    transport.setTls(tls == "implicit", parser.value("ca-file").toStdString());
    engine.setStartTlsRequired(tls == "starttls");
    try {
        engine.setPort(std::to_string(*port));
        engine.setAuth(auth);
        engine.setUser(parser.value("user").toStdString());
        engine.setPass(pass);
        std::vector<std::string> to;
        for (const QString& address : parser.values("to")) to.push_back(address.toStdString());
        Recipients recipients;
        if (!to.empty()) recipients = to;
        engine.smtp(parser.value("server").toStdString(), message.substr(0, kPiece), parser.value("from").toStdString(),
                    recipients);
    } catch (const tolvar::NumberedError& error) {
        std::cerr << "mailsend: not sent: " << error.description() << " (error " << error.number() << ")\n";
        return 1;
    }
    if (engine.running()) app.exec();
    if (host.code != 0) {
        std::cerr << "mailsend: not sent: " << host.message;
        if (host.code != -1) std::cerr << " (error " << host.code << ")";
        std::cerr << '\n';
        return 1;
    }
    return 0;
}
