#pragma once
// The SMTP sending engine: one message per call, driven by the transport's
// events. It knows nothing of sockets, windows or Qt; the host supplies both:
//
//   struct MyTransport : SmtpTransport { ... };   // a socket of any kind
//   struct MyHost : SmtpEvents { ... };           // Done, Trace, MoreData, ...
//   SmtpEngine engine(transport, host);
//   engine.smtp("mx.example", "Subject: x\r\n\r\ntext\r\n", "from@x", std::string("to@y"));
//   // then feed the transport's events: OnReceived(bytes), OnSent() after
//   // each SendData has gone out, OnClosed(), OnError(number, text);
//   // Done(code, text) reports the end: 0 and "" when the server took the message.
//
// Message text is UTF-8 with CR LF line ends. Every reply is checked against
// the codes its step allows; anything else ends the transfer as a failure
// with the server's line. What the message becomes on the wire (charset,
// transfer encoding, added Date, dropped Bcc) is told in outgoing_message.h.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mail/core/dot_stuffer.h"
#include "mail/core/MultiPart.h"
#include "mail/core/received_lines.h"
#include "mail/core/smtp_state.h"
#include "mail/core/transport_events.h"
#include "mail/core/Stack.h"

namespace tolvar::mail {

inline constexpr const char* kProductText = "PELTRAX MAIL CONTROL 2.0";

// What the engine needs of a TCP connection. Connect may throw NumberedError
// when the call itself fails; everything later arrives through the engine's
// On* handlers.
class SmtpTransport {
public:
    virtual ~SmtpTransport() = default;
    virtual void Connect(const std::string& host, const std::string& port, const std::string& localPort) = 0;
    virtual bool ReadyToSend() const = 0;
    virtual void SendData(std::string_view bytes) = 0;
    virtual void Close() = 0;
    virtual std::string LocalHostName() const = 0;
    // Turns the open connection into TLS (after the server's 220 to
    // STARTTLS): the handshake starts at once and what is sent after it goes
    // encrypted. False when this transport cannot; a failed handshake is
    // reported through OnError.
    virtual bool StartTls() { return false; }
};

// The part a host describes in MimeHead; values arrive preset.
struct MimePartDescription {
    std::string OriginalDataFormat = "BINARY";
    std::string ContentType;
    std::string ContentName;
    std::string ContentCharset;
    std::string TramsferEncoding;
    std::string AdditionalHeader;
};

// The host's side: the control's events and its status text.
class SmtpEvents {
public:
    virtual ~SmtpEvents() = default;
    virtual void Done(std::int32_t Code, const std::string& Msg) = 0;
    virtual void Trace(const std::string& Msg) = 0;
    virtual void MoreData(std::int16_t id, std::string& Data) = 0;
    virtual void MimeHead(std::int16_t Depth, std::int16_t Part, MimePartDescription& part) = 0;
    virtual void MimeBody(std::int16_t Depth, std::int16_t Part, std::string& Data) = 0;
    virtual void StatusText(const std::string& text) = 0;
};

// No recipients, one string (a single entry, not split) or a list.
using Recipients = std::variant<std::monostate, std::string, std::vector<std::string>>;

class SmtpEngine : public TransportEvents {
public:
    SmtpEngine(SmtpTransport& transport, SmtpEvents& events);

    // Starts a transfer; the result arrives through Done.
    void smtp(const std::string& xserv, const std::string& xData, const std::string& xFromAddr = {},
              const Recipients& xToAddr = {});

    const std::string& Port() const { return port_; }
    void setPort(std::string port) { port_ = std::move(port); }
    const std::string& MimeMultipart() const { return mimeMultipart_; }
    void setMimeMultipart(const std::string& subtype);  // error 380 on a bad value
    const std::string& Hostname() const { return hostname_; }
    void setHostname(std::string name) { hostname_ = std::move(name); }
    std::int32_t Auth() const { return auth_; }
    void setAuth(std::int32_t mechanism);  // error 380 outside 0..3
    const std::string& User() const { return user_; }
    void setUser(std::string user) { user_ = std::move(user); }
    const std::string& Pass() const { return pass_; }
    void setPass(std::string pass) { pass_ = std::move(pass); }
    // Ask for STARTTLS after EHLO and go on only over TLS; a server that does
    // not offer it ends the transfer before anything of the message is sent.
    // (TLS from the first byte is the transport's business.)
    bool StartTlsRequired() const { return startTls_; }
    void setStartTlsRequired(bool required) { startTls_ = required; }

    bool running() const override { return running_; }
    SmtpState state() const { return state_; }
    // Where the Date of a message comes from; the system clock unless set.
    void setClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

    // Transport events.
    void OnReceived(std::string_view bytes) override;
    void OnSent() override;
    void OnClosed() override;
    void OnError(std::int32_t number, const std::string& description) override;

    // A reply line longer than this ends the transfer.
    static constexpr std::size_t kMaxReplyLine = 64 * 1024;
    // A reply of more lines than this (continuations, 1xx) ends the transfer.
    static constexpr int kMaxReplyLines = 1000;
    // RSET answered negatively is tried this often before QUIT.
    static constexpr int kMaxRsetTries = 3;
    // Text a host hands over for one message (plain) or one text part.
    static constexpr std::size_t kMaxText = 256u << 20;

private:
    void refuse(const std::string& text);
    void handleReply(const std::string& line);
    void unexpectedReply(const std::string& line);
    void positiveReply(const std::string& text, const std::string& allLines);
    void negativeReply();
    void authenticate(const std::string& text);
    void sendMailFrom();
    void SendCommand(SmtpState state, const std::string& argument);
    void SendRaw(std::string bytes);
    void sendMessage();
    void sendMultipartPiece();
    bool sendPartBody();
    std::string openPart(MimePartDescription& part);
    bool gatherText(std::string& text, const std::function<void(std::string&)>& ask);
    void sendHeadText();
    void sendData(std::string_view bytes);  // message bytes, with transparency dots
    void fail(std::int32_t code, const std::string& text);
    void finish();

    SmtpTransport& transport_;
    SmtpEvents& events_;

    std::string port_ = "25";
    std::string hostname_;
    std::int32_t auth_ = 0;
    std::string user_, pass_;
    std::string mimeMultipart_;
    bool startTls_ = false;
    bool tlsStarted_ = false;
    std::string replyText_;  // the text of every line of the reply being received

    bool running_ = false;
    std::uint64_t transfer_ = 0;  // tells a new transfer from the one a handler started in
    SmtpState state_ = SmtpState::Init;
    std::vector<std::string> addresses_;
    std::size_t recipientIndex_ = 0;
    std::string messageData_;
    std::int32_t errorCode_ = 0;
    std::string errorText_;
    ReceivedLines receiveBuffer_;
    std::string pendingOutput_;
    bool dataPhase_ = false;
    bool partBody_ = false;
    std::int16_t moreDataCounter_ = 0;
    int rsetTries_ = 0;
    int replyLines_ = 0;  // lines of the reply being received
    int replyCode_ = 0;   // its code, from its first line

    std::shared_ptr<MultiPart> multiPart_;
    Stack<std::shared_ptr<MultiPart>> enclosing_;
    std::int16_t depth_ = 0;
    std::int16_t part_ = 0;
    std::string partHead_;
    std::string partEncoding_;

    DotStuffer stuffer_;
    std::function<std::time_t()> clock_ = [] { return std::time(nullptr); };
};

}  // namespace tolvar::mail
