// mailfetch: walks a POP3 mailbox through the POP engine on a Qt event loop,
// without a window, and prints what the engine reports: every event, or one
// JSON object per message. With --parse it reads message files instead.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <optional>

#include "mail/core/pop_engine.h"
#include "mail/core/text_decoder.h"
#include "mail/tools/tool_arguments.h"
#include "mail/ui/qt_pop_transport.h"
#include "platform/ascii_case.h"
#include "platform/numbered_error.h"
#include "platform/program_version.h"

using namespace tolvar::mail;

namespace {

constexpr const char* kUsage =
    "Usage: mailfetch --server HOST [--port P] [--tls starttls|implicit|none] [--ca-file F]\n"
    "                 --user U --pass-file F [--apop] [--top N] [--keep] [--json]\n"
    "       mailfetch --parse FILE... [--json]\n";

QString q(const std::string& text) { return QString::fromStdString(text); }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && tolvar::equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Prints the events, or gathers each message into one JSON line.
class FetchHost : public PopEvents {
public:
    FetchHost(bool json, bool keep, bool top) : json_(json), keep_(keep), top_(top) {}

    void Done(std::int32_t Code, const std::string& Msg) override {
        code = Code;
        message = Msg;
        print("Done " + std::to_string(Code) + " " + Msg);
        QCoreApplication::exit(Code == 0 ? 0 : 1);
    }
    void Trace(const std::string& Msg) override { print("Trace " + Msg); }
    void StatusText(const std::string&) override {}
    void Stat(std::int16_t Many, std::int32_t MuchAll) override { print("Stat " + n(Many) + " " + n(MuchAll)); }
    void UidlFirst(std::int16_t id, bool&) override { print("UidlFirst " + n(id)); }
    void UidlDone(std::int16_t id, const std::string& Uidl, bool&) override { print("UidlDone " + n(id) + " " + Uidl); }
    void TopFirst(std::int16_t id, bool& CancelTop) override {
        print("TopFirst " + n(id));
        CancelTop = !top_;
    }
    void TopNext(std::int16_t id, const std::string& Data) override { print("TopNext " + n(id) + " " + Data); }
    void TopDone(std::int16_t id, bool&) override { print("TopDone " + n(id)); }
    void RetrFirst(std::int16_t id, std::int32_t Much, bool&) override {
        print("RetrFirst " + n(id) + " " + n(Much));
        size_ = Much;
    }
    void RetrNext(std::int16_t id, const std::string& Data) override { print("RetrNext " + n(id) + " " + Data); }
    void RetrDone(std::int16_t id, bool& CancelDelete) override {
        print("RetrDone " + n(id));
        CancelDelete = keep_;
        if (json_) writeJson(id);
    }
    void MailHeadFirst(std::int16_t id) override {
        print("MailHeadFirst " + n(id));
        headers_ = QJsonArray();
        parts_ = QJsonArray();
        messageType_.clear();
        messageDisposition_.clear();
    }
    void MailHeadNext(std::int16_t id, const std::string& FieldName, const std::string& FieldValue) override {
        print("MailHeadNext " + n(id) + " " + FieldName + ": " + FieldValue);
        headers_.append(QJsonArray{q(FieldName), q(FieldValue)});
        if (tolvar::equalsIgnoringAsciiCase(FieldName, "Content-Type")) messageType_ = FieldValue;
        if (tolvar::equalsIgnoringAsciiCase(FieldName, "Content-Disposition")) messageDisposition_ = FieldValue;
    }
    void MailHeadDone(std::int16_t id) override { print("MailHeadDone " + n(id)); }
    void MimeHeadFirst(std::int16_t id, std::int32_t Part) override {
        print("MimeHeadFirst " + n(id) + " " + n(Part));
        partDisposition_.clear();
        partHeaders_ = false;
    }
    void MimeHeadNext(std::int16_t id, std::int32_t Part, const std::string& FieldName, const std::string& FieldValue) override {
        print("MimeHeadNext " + n(id) + " " + n(Part) + " " + FieldName + ": " + FieldValue);
        partHeaders_ = true;
        if (tolvar::equalsIgnoringAsciiCase(FieldName, "Content-Disposition")) partDisposition_ = FieldValue;
    }
    void MimeHeadDone(std::int16_t id, std::int32_t Part) override { print("MimeHeadDone " + n(id) + " " + n(Part)); }
    void MultiPartOpen(std::int16_t id, std::int32_t ParentPart, const std::string& ContentType, const std::string& ContentName,
                       const std::string& ContentCharset, const std::string& TransferEncoding, std::string&) override {
        print("MultiPartOpen " + n(id) + " " + n(ParentPart) + " " + ContentType + " name=" + ContentName +
              " charset=" + ContentCharset + " encoding=" + TransferEncoding);
    }
    void MultiPartClose(std::int16_t id, const std::string&) override { print("MultiPartClose " + n(id)); }
    void MimeDataFirst(std::int16_t id, std::int32_t NewPart, const std::string& ContentType, const std::string& ContentName,
                       const std::string& ContentCharset, const std::string& TransferEncoding, bool& IsText) override {
        print("MimeDataFirst " + n(id) + " " + n(NewPart) + " " + ContentType + " name=" + ContentName +
              " charset=" + ContentCharset + " encoding=" + TransferEncoding);
        type_ = tolvar::asciiLower(ContentType);
        charset_ = ContentCharset;
        // The body of a message that is not multipart takes its disposition from the mail header.
        const bool singleBody = !partHeaders_ && !startsWithIgnoringCase(messageType_, "multipart/");
        filename_ = parseParameterizedValue(singleBody ? messageDisposition_ : partDisposition_).parameter("FILENAME");
        if (filename_.empty()) filename_ = ContentName;
        // JSON wants the bytes for their digest and converts the text itself.
        isText_ = IsText = !json_ && startsWithIgnoringCase(ContentType, "text/");
        data_.clear();
    }
    void MimeDataNext(std::int16_t id, std::int32_t Part, const std::string& Data) override {
        if (json_) {
            if (data_.size() + Data.size() > kMaxPartBytes) {
                // Without QUIT the server deletes nothing.
                std::cerr << "mailfetch: a part of message " << id << " is larger than 256 MB; nothing was deleted\n";
                std::exit(1);
            }
            data_ += Data;
        } else {
            print("MimeDataNext " + n(id) + " " + n(Part) + " " + (isText_ ? Data : "(" + n(Data.size()) + " bytes)"));
        }
    }
    void MimeDataDone(std::int16_t id, std::int32_t Part) override {
        print("MimeDataDone " + n(id) + " " + n(Part));
        if (!json_) return;
        QJsonObject part{{"content_type", q(type_)},
                         {"charset", charset_.empty() ? QJsonValue() : QJsonValue(q(tolvar::asciiLower(charset_)))},
                         {"filename", filename_.empty() ? QJsonValue() : QJsonValue(q(filename_))},
                         {"text", QJsonValue()},
                         {"sha256", QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(data_),
                                                                                 QCryptographicHash::Sha256).toHex())}};
        if (type_.rfind("text/", 0) == 0) {
            TextDecoder decoder(charset_);
            part["text"] = q(decoder.decode(data_) + decoder.finish());
        }
        parts_.append(part);
        data_.clear();
    }

    void setSize(std::int32_t size) { size_ = size; }
    void writeJson(std::int16_t id) {
        const QJsonObject object{{"number", id}, {"size", size_}, {"headers", headers_}, {"parts", parts_}};
        std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << '\n';
    }

    std::int32_t code = -1;
    std::string message = "NO ANSWER";

private:
    static constexpr std::size_t kMaxPartBytes = 256u * 1024 * 1024;
    static std::string n(long long value) { return std::to_string(value); }
    void print(const std::string& line) {
        if (!json_) std::cout << line << '\n';
    }

    bool json_, keep_, top_;
    std::int32_t size_ = 0;
    QJsonArray headers_, parts_;
    std::string messageType_, messageDisposition_, partDisposition_;
    bool partHeaders_ = false;
    std::string type_, charset_, filename_, data_;
    bool isText_ = false;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "mailfetch: " << problem << '\n' << kUsage;
    std::exit(2);
}

// Message files: lines end with LF or CR LF.
int parseFiles(const QStringList& files, FetchHost& host) {
    MimeParser parser(host);
    std::int16_t number = 0;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::cerr << "mailfetch: cannot read " << path.toStdString() << ": " << file.errorString().toStdString() << '\n';
            return 1;
        }
        const QByteArray bytes = file.readAll();
        const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        host.setSize(static_cast<std::int32_t>(bytes.size()));
        parser.start(++number, false);
        parser.lines(text);
        parser.endContent();
        if (!parser.error().empty()) {
            parser.closeOpenLevels();
            std::cerr << "mailfetch: " << path.toStdString() << ": " << parser.error() << '\n';
            return 1;
        }
        bool keep = true;
        host.RetrDone(number, keep);
        parser.closeOpenLevels();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mailfetch");
    QCommandLineParser options;
    options.setApplicationDescription(
        "Walks a POP3 mailbox: fetches every message, prints what it holds and deletes it (unless --keep).\n"
        "Exit status: 0 done, 1 the server refused or the conversation failed, 2 bad usage.");
    options.addHelpOption();
    options.addOptions({
        {"version", "Print the version and exit."},
        {"server", "POP3 server.", "host"},
        {"port", "Server port (110; 995 with --tls implicit).", "port"},
        {"tls", "starttls: STLS before logging in, and no login without it; implicit: TLS from the first byte (POP3S); "
                "none (the default).", "mode", "none"},
        {"ca-file", "Trust the certificates in this PEM file instead of the system's store.", "file"},
        {"user", "User name.", "user"},
        {"pass-file", "File whose first line is the password.", "file"},
        {"apop", "Log in with APOP instead of USER and PASS."},
        {"top", "Ask for the header and N body lines with TOP before each message.", "N"},
        {"keep", "Keep the messages on the server."},
        {"json", "One JSON object per message (number, size, headers, parts) instead of the events."},
        {"parse", "Read the message files given as arguments instead of a server."},
    });
    options.addPositionalArgument("files", "Message files, with --parse.", "[FILE...]");
    if (!options.parse(app.arguments())) usage(options.errorText().toStdString());
    if (options.isSet("help")) {
        std::cout << options.helpText().toStdString();
        return 0;
    }
    if (options.isSet("version")) {
        tolvar::printVersion(std::cout, "mailfetch");
        return 0;
    }

    bool topOk = true;
    const int top = options.isSet("top") ? options.value("top").toInt(&topOk) : 0;
    if (!topOk || top < 0 || top > 32767) usage("--top needs a number of lines from 0 to 32767");
    FetchHost host(options.isSet("json"), options.isSet("keep"), options.isSet("top"));

    try {
        if (options.isSet("parse")) {
            if (options.positionalArguments().isEmpty()) usage("--parse needs one or more message files");
            return parseFiles(options.positionalArguments(), host);
        }
        if (!options.isSet("server")) usage("--server is required");
        if (!options.isSet("user")) usage("--user is required");
        if (!options.isSet("pass-file")) usage("--pass-file is required");
        if (!options.positionalArguments().isEmpty()) usage("unexpected argument " + options.positionalArguments().front().toStdString());

        const QString tls = options.value("tls");
        if (tls != "none" && tls != "starttls" && tls != "implicit") usage("--tls must be starttls, implicit or none");
        const std::optional<std::uint16_t> port =
            options.isSet("port") ? portNumber(options.value("port")) : tls == "implicit" ? 995 : 110;
        if (!port) usage(kBadPort);
        std::string problem;
        const std::optional<std::string> pass = readPasswordFile(options.value("pass-file"), problem);
        if (!pass) usage(problem);

        QtPopTransport transport;
        PopEngine engine(transport, host);
        transport.setEngine(&engine);
        engine.setPort(std::to_string(*port));
        engine.setTls(tls == "starttls" ? PopTls::StartTls : tls == "implicit" ? PopTls::Implicit : PopTls::None);
        engine.setCaFile(options.value("ca-file").toStdString());
        engine.setAPOP(options.isSet("apop"));
        // Encoded words belong in headers; in a body they are text as written.
        engine.setDecodeMimeHeadInMailBody(false);
        engine.pop(options.value("server").toStdString(), options.value("user").toStdString(), *pass,
                   static_cast<std::int16_t>(top));
        if (engine.running()) app.exec();
        transport.setEngine(nullptr);
    } catch (const tolvar::NumberedError& error) {
        std::cerr << "mailfetch: " << error.description() << '\n';
        return 1;
    }
    if (host.code != 0) {
        std::cerr << "mailfetch: the server's answer: " << host.code << ' ' << host.message << '\n';
        return 1;
    }
    return 0;
}
