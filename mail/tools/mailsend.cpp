// mailsend: sends one plain message through the SMTP engine on a Qt event
// loop, without a window.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <iostream>

#include "mail/core/smtp_engine.h"
#include "mail/ui/qt_smtp_transport.h"
#include "platform/numbered_error.h"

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

QByteArray readAll(const QString& path) {
    QFile file;
    const bool opened = path.isEmpty() || path == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                                       : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        std::cerr << "mailsend: cannot read " << (path.isEmpty() ? "standard input" : path.toStdString()) << '\n';
        std::exit(2);
    }
    return file.readAll();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mailsend");
    QCommandLineParser parser;
    parser.setApplicationDescription("Sends a plain message (UTF-8 text) over SMTP.");
    parser.addHelpOption();
    parser.addOptions({
        {"server", "SMTP server.", "host"},
        {"port", "Server port (25).", "port", "25"},
        {"auth", "0 none, 1 CRAM-MD5, 2 LOGIN, 3 PLAIN.", "mechanism", "0"},
        {"user", "User name for authentication.", "user"},
        {"pass-file", "File whose first line is the password.", "file"},
        {"from", "Sender (else the From field of the message).", "address"},
        {"to", "Recipient; repeat for more (else To, Cc and Bcc of the message).", "address"},
        {"trace", "Print the conversation on standard error."},
    });
    parser.addPositionalArgument("message", "Message file (header, empty line, text); standard input without it.");
    parser.process(app);
    if (!parser.isSet("server")) {
        std::cerr << "mailsend: --server is required\n";
        return 2;
    }

    const std::string message = withCrLf(readAll(parser.positionalArguments().value(0)));
    ToolHost host(message.size() > kPiece ? message.substr(kPiece) : std::string(), parser.isSet("trace"));
    QtSmtpTransport transport;
    SmtpEngine engine(transport, host);
    transport.setEngine(&engine);
    try {
        engine.setPort(parser.value("port").toStdString());
        engine.setAuth(parser.value("auth").toInt());
        engine.setUser(parser.value("user").toStdString());
        if (parser.isSet("pass-file")) {
            const QByteArray pass = readAll(parser.value("pass-file"));
            engine.setPass(pass.left(pass.indexOf('\n') < 0 ? pass.size() : pass.indexOf('\n')).trimmed().toStdString());
        }
        std::vector<std::string> to;
        for (const QString& address : parser.values("to")) to.push_back(address.toStdString());
        Recipients recipients;
        if (!to.empty()) recipients = to;
        engine.smtp(parser.value("server").toStdString(), message.substr(0, kPiece), parser.value("from").toStdString(),
                    recipients);
    } catch (const tolvar::NumberedError& error) {
        std::cerr << "mailsend: " << error.number() << ' ' << error.description() << '\n';
        return 1;
    }
    if (engine.running()) app.exec();
    if (host.code != 0) {
        std::cerr << "mailsend: " << host.code << ' ' << host.message << '\n';
        return 1;
    }
    return 0;
}
