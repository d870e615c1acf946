// mailfetch: walks a POP3 mailbox through the POP engine over a poll-driven
// connection, without Qt, and prints what the engine reports: every event,
// or one JSON object per message. With --parse it reads message files instead.
#include <openssl/evp.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include "mail/core/password_file.h"
#include "mail/core/pop_session.h"
#include "mail/core/text_decoder.h"
#include "mail/tools/tool_arguments.h"
#include "platform/ascii_case.h"
#include "platform/json_string.h"
#include "platform/numbered_error.h"
#include "platform/program_version.h"

using namespace tolvar::mail;

namespace {

// usage prints this after the problem text; the second form is the --parse mode.
constexpr const char* kUsage =
    "Usage: mailfetch --server HOST [--port P] [--tls starttls|implicit|none] [--ca-file F]\n"
    "                 --user U --pass-file F [--apop] [--top N] [--keep] [--json]\n"
    "       mailfetch --parse FILE... [--json]\n";

// A server silent this long ends the walk.
constexpr std::chrono::milliseconds kSilenceLimit{300 * 1000};

// Hashes the bytes with SHA-256 through OpenSSL's one-shot EVP_Digest. Each digest byte becomes
// two lowercase hex digits, high nibble first, so byte 0x3a gives "3a" and the 32-byte digest
// gives 64 characters.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Empty text becomes the JSON literal null, so a part with no charset or filename shows null
// rather than "".
std::string jsonOrNull(const std::string& text) { return text.empty() ? "null" : tolvar::jsonString(text); }

// The size check keeps substr from being asked for more than the text holds.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && tolvar::equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Prints the events, or gathers each message into one JSON line.
class FetchHost : public PopEvents {
public:
    // top records whether --top was given, not the line count; the count goes to the session in
    // main.
    FetchHost(bool json, bool keep, bool top) : json_(json), keep_(keep), top_(top) {}

    // Keeps the final code and message for main, which exits 1 unless the code is 0. If Done never
    // arrives, code stays -1 and message stays NO ANSWER.
    void Done(std::int32_t Code, const std::string& Msg) override {
        code = Code;
        message = Msg;
        print("Done " + std::to_string(Code) + " " + Msg);
    }
    void Trace(const std::string& Msg) override { print("Trace " + Msg); }
    void StatusText(const std::string&) override {}
    void Stat(std::int16_t Many, std::int32_t MuchAll) override { print("Stat " + n(Many) + " " + n(MuchAll)); }
    void UidlFirst(std::int16_t id, bool&) override { print("UidlFirst " + n(id)); }
    void UidlDone(std::int16_t id, const std::string& Uidl, bool&) override { print("UidlDone " + n(id) + " " + Uidl); }
    // The engine goes on with TOP only when --top was given; otherwise TOP is cancelled.
    void TopFirst(std::int16_t id, bool& CancelTop) override {
        print("TopFirst " + n(id));
        CancelTop = !top_;
    }
    void TopNext(std::int16_t id, const std::string& Data) override { print("TopNext " + n(id) + " " + Data); }
    void TopDone(std::int16_t id, bool&) override { print("TopDone " + n(id)); }
    // The announced size becomes the message's size field in the JSON line.
    void RetrFirst(std::int16_t id, std::int32_t Much, bool&) override {
        print("RetrFirst " + n(id) + " " + n(Much));
        size_ = Much;
    }
    void RetrNext(std::int16_t id, const std::string& Data) override { print("RetrNext " + n(id) + " " + Data); }
    // With --keep the deletion is cancelled. In JSON mode the message's gathered headers and parts
    // are written here, once the whole message has been seen.
    void RetrDone(std::int16_t id, bool& CancelDelete) override {
        print("RetrDone " + n(id));
        CancelDelete = keep_;
        if (json_) writeJson(id);
    }
    // Clears what the previous message left, so its headers, parts, content type and disposition
    // do not carry over.
    void MailHeadFirst(std::int16_t id) override {
        print("MailHeadFirst " + n(id));
        headers_.clear();
        parts_.clear();
        messageType_.clear();
        messageDisposition_.clear();
    }
    void MailHeadNext(std::int16_t id, const std::string& FieldName, const std::string& FieldValue) override {
        print("MailHeadNext " + n(id) + " " + FieldName + ": " + FieldValue);
        // Each header is kept as a [name, value] pair in arrival order, so repeated fields all
        // appear.
        headers_.push_back("[" + tolvar::jsonString(FieldName) + "," + tolvar::jsonString(FieldValue) + "]");
        if (tolvar::equalsIgnoringAsciiCase(FieldName, "Content-Type")) messageType_ = FieldValue;
        if (tolvar::equalsIgnoringAsciiCase(FieldName, "Content-Disposition")) messageDisposition_ = FieldValue;
    }
    void MailHeadDone(std::int16_t id) override { print("MailHeadDone " + n(id)); }
    // partHeaders_ becomes true again only if this part has header lines of its own.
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
        // For example, a single-part mail whose header has Content-Disposition: attachment;
        // filename=a.txt gets a.txt here. In a multipart mail only the part's own disposition
        // counts, and the content name is the fallback.
        filename_ = parseParameterizedValue(singleBody ? messageDisposition_ : partDisposition_).parameter("FILENAME");
        if (filename_.empty()) filename_ = ContentName;
        // JSON wants the bytes for their digest and converts the text itself.
        isText_ = IsText = !json_ && startsWithIgnoringCase(ContentType, "text/");
        data_.clear();
    }
    void MimeDataNext(std::int16_t id, std::int32_t Part, const std::string& Data) override {
        if (json_) {
            // The size is checked before appending, so data_ never grows past kMaxPartBytes, which
            // is 268,435,456 bytes.
            if (data_.size() + Data.size() > kMaxPartBytes) {
                // Without QUIT the server deletes nothing.
                std::cerr << "mailfetch: a part of message " << id << " is larger than 256 MB; nothing was deleted\n";
                std::exit(1);
            }
            data_ += Data;
        } else {
            // In event mode, text parts are printed as they arrive and other parts only as a byte
            // count.
            print("MimeDataNext " + n(id) + " " + n(Part) + " " + (isText_ ? Data : "(" + n(Data.size()) + " bytes)"));
        }
    }
    void MimeDataDone(std::int16_t id, std::int32_t Part) override {
        print("MimeDataDone " + n(id) + " " + n(Part));
        if (!json_) return;
        std::string text = "null";
        // type_ is already lowercase, so this prefix test ignores case. Only text parts are
        // decoded from their charset, and finish flushes whatever the decoder still holds.
        if (type_.rfind("text/", 0) == 0) {
            TextDecoder decoder(charset_);
            text = tolvar::jsonString(decoder.decode(data_) + decoder.finish());
        }
        // Keys are written in alphabetical order. The digest covers the raw bytes the engine
        // delivered, not the decoded text.
        parts_.push_back("{\"charset\":" + jsonOrNull(tolvar::asciiLower(charset_)) + ",\"content_type\":" +
                         tolvar::jsonString(type_) + ",\"filename\":" + jsonOrNull(filename_) + ",\"sha256\":\"" +
                         sha256Hex(data_) + "\",\"text\":" + text + "}");
        data_.clear();
    }

    // parseFiles uses this because no RETR announces a size there.
    void setSize(std::int32_t size) { size_ = size; }
    void writeJson(std::int16_t id) {
        std::cout << "{\"headers\":[" << joined(headers_) << "],\"number\":" << id << ",\"parts\":[" << joined(parts_)
                  << "],\"size\":" << size_ << "}\n";
    }

    // Public so main can read the outcome after the session returns.
    std::int32_t code = -1;
    std::string message = "NO ANSWER";

private:
    static constexpr std::size_t kMaxPartBytes = 256u * 1024 * 1024;
    static std::string n(long long value) { return std::to_string(value); }
    // Commas go only between items; no items give an empty string, so the JSON array becomes [].
    static std::string joined(const std::vector<std::string>& items) {
        std::string out;
        for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
        return out;
    }
    // In JSON mode events are not printed, so standard output holds only the JSON lines.
    void print(const std::string& line) {
        if (!json_) std::cout << line << '\n';
    }

    bool json_, keep_, top_;
    std::int32_t size_ = 0;
    std::vector<std::string> headers_, parts_;  // as JSON
    // messageType_ and messageDisposition_ come from the mail header, and partDisposition_ from
    // the current part's header.
    std::string messageType_, messageDisposition_, partDisposition_;
    bool partHeaders_ = false;
    // State of the part being read: MimeDataFirst sets it and MimeDataDone uses it when the part
    // ends.
    std::string type_, charset_, filename_, data_;
    bool isText_ = false;
};

// Exit status 2 is the bad-usage status that the help text names.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "mailfetch: " << problem << '\n' << kUsage;
    std::exit(2);
}

// Message files: lines end with LF or CR LF.
int parseFiles(const std::vector<std::string>& files, FetchHost& host) {
    // One parser serves every file. The files are numbered from 1 in the order given, as messages
    // in a mailbox would be.
    MimeParser parser(host);
    std::int16_t number = 0;
    for (const std::string& path : files) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::cerr << "mailfetch: cannot read " << path << ": " << std::strerror(errno) << '\n';
            return 1;
        }
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // bad() catches a read error partway through the file, which the open check above cannot
        // see.
        if (file.bad()) {
            std::cerr << "mailfetch: cannot read " << path << ": " << std::strerror(errno) << '\n';
            return 1;
        }
        const std::string_view text(bytes);
        // The size is set before parsing because nothing in this path calls RetrFirst.
        host.setSize(static_cast<std::int32_t>(bytes.size()));
        parser.start(++number, false);
        parser.lines(text);
        parser.endContent();
        // On a parse error, no JSON line is written for this file and the remaining files are
        // skipped. Output already printed for earlier files stays.
        if (!parser.error().empty()) {
            parser.closeOpenLevels();
            std::cerr << "mailfetch: " << path << ": " << parser.error() << '\n';
            return 1;
        }
        // RetrDone is called by hand so a file ends with the same event or JSON line as a fetched
        // message. The host overwrites keep with its --keep flag, and nothing here reads it
        // afterwards.
        bool keep = true;
        host.RetrDone(number, keep);
        parser.closeOpenLevels();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine options({
        {"help", "Displays help on commandline options.", "", "", 'h'},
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
    // A parse failure prints the parser's message and the usage text, then exits 2.
    if (!options.parse(argc, argv)) usage(options.errorText());
    if (options.isSet("help")) {
        std::cout << options.helpText(
            "Usage: mailfetch [options] [FILE...]",
            "Walks a POP3 mailbox: fetches every message, prints what it holds and deletes it (unless --keep).\n"
            "Exit status: 0 done, 1 the server refused or the conversation failed, 2 bad usage.",
            "FILE...   Message files, with --parse.");
        return 0;
    }
    if (options.isSet("version")) {
        tolvar::printVersion(std::cout, "mailfetch");
        return 0;
    }

    // from_chars must consume the whole text. "12x" is rejected, "-1" parses but fails top < 0,
    // and 40000 is above 32767, the largest value the int16_t cast in the session call can hold.
    int top = 0;
    if (options.isSet("top")) {
        const std::string text = options.value("top");
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), top);
        if (error != std::errc() || end != text.data() + text.size() || top < 0 || top > 32767)
            usage("--top needs a number of lines from 0 to 32767");
    }
    // Only the presence of --top reaches the host, so --top 0 still leaves TOP uncancelled, with a
    // count of 0.
    FetchHost host(options.isSet("json"), options.isSet("keep"), options.isSet("top"));

    // Parse mode needs no server, user or password, and returns before those are checked.
    if (options.isSet("parse")) {
        if (options.positional().empty()) usage("--parse needs one or more message files");
        try {
            return parseFiles(options.positional(), host);
        } catch (const tolvar::NumberedError& error) {
            std::cerr << "mailfetch: " << error.description() << '\n';
            return 1;
        }
    }
    if (!options.isSet("server")) usage("--server is required");
    if (!options.isSet("user")) usage("--user is required");
    if (!options.isSet("pass-file")) usage("--pass-file is required");
    // File arguments belong to --parse only.
    if (!options.positional().empty()) usage("unexpected argument " + options.positional().front());

    const std::string tls = options.value("tls");
    if (tls != "none" && tls != "starttls" && tls != "implicit") usage("--tls must be starttls, implicit or none");
    // Without --port, implicit TLS defaults to 995 and the other modes to 110. A --port value that
    // portNumber rejects is a usage error.
    const std::optional<std::uint16_t> port =
        options.isSet("port") ? portNumber(options.value("port")) : tls == "implicit" ? 995 : 110;
    if (!port) usage(kBadPort);
    std::string problem;
    // On failure readPasswordFile leaves its reason in problem, which becomes the usage message.
    const std::optional<std::string> pass = readPasswordFile(options.value("pass-file"), problem);
    if (!pass) usage(problem);

    // The second timeout is kSilenceLimit, 300,000 ms or five minutes.
    PopSession session(host, -1, {std::chrono::milliseconds(10000), kSilenceLimit});
    PopEngine& engine = session.engine();
    engine.setPort(std::to_string(*port));
    engine.setTls(tls == "starttls" ? PopTls::StartTls : tls == "implicit" ? PopTls::Implicit : PopTls::None);
    engine.setCaFile(options.value("ca-file"));
    engine.setAPOP(options.isSet("apop"));
    // Encoded words belong in headers; in a body they are text as written.
    engine.setDecodeMimeHeadInMailBody(false);
    try {
        // The whole walk runs inside this call, with events delivered to host. An exception from
        // it ends the run with status 1.
        session.pop(options.value("server"), options.value("user"), *pass, static_cast<std::int16_t>(top));
    } catch (const tolvar::NumberedError& error) {
        std::cerr << "mailfetch: " << error.description() << '\n';
        return 1;
    }
    // A session that returns without code 0 in Done still fails. The refusal is reported, or -1
    // and NO ANSWER when no Done came, and the status is 1.
    if (host.code != 0) {
        std::cerr << "mailfetch: the server's answer: " << host.code << ' ' << host.message << '\n';
        return 1;
    }
    return 0;
}
