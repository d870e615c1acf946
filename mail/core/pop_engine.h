#pragma once
// The POP3 receiving engine (RFC 1939): walks a mailbox message by message,
// asks the host at each step and hands every fetched message to the MIME
// parser. It is fed bytes and emits bytes; the face supplies the connection.
#include <cstdint>
#include <string>
#include <string_view>

#include "mail/core/mime_parser.h"
#include "mail/core/received_lines.h"
#include "mail/core/transport_events.h"

namespace tolvar::mail {

// What the engine needs of a connection. Connect may throw NumberedError when
// the call itself fails; everything later arrives through the On* handlers.
class PopTransport {
public:
    virtual ~PopTransport() = default;
    virtual void Connect(const std::string& host, const std::string& port, const std::string& localPort) = 0;
    virtual bool ReadyToSend() const = 0;
    virtual void SendData(std::string_view bytes) = 0;
    virtual void Close() = 0;
    // Continues the connection in TLS: the server's certificate must verify
    // (against `caFile` when one is named) and name `host`. What is sent
    // from then on waits for the handshake; a failed one arrives as OnError.
    virtual void StartTls(const std::string& host, const std::string& caFile) = 0;
};

// The control's events. Boolean answers arrive preset to false.
class PopEvents : public MimeEvents {
public:
    virtual void Done(std::int32_t Code, const std::string& Msg) = 0;
    virtual void Trace(const std::string& Msg) = 0;
    virtual void Stat(std::int16_t Many, std::int32_t MuchAll) = 0;
    virtual void UidlFirst(std::int16_t id, bool& CancelUidl) = 0;
    virtual void UidlDone(std::int16_t id, const std::string& Uidl, bool& Delete) = 0;
    virtual void TopFirst(std::int16_t id, bool& CancelTop) = 0;
    virtual void TopNext(std::int16_t id, const std::string& Data) = 0;
    // After the TOP answer's last line, or its refusal; Delete true deletes
    // the message without RETR.
    virtual void TopDone(std::int16_t id, bool& Delete) = 0;
    virtual void RetrFirst(std::int16_t id, std::int32_t Much, bool& CancelRetr) = 0;
    virtual void RetrNext(std::int16_t id, const std::string& Data) = 0;
    virtual void RetrDone(std::int16_t id, bool& CancelDelete) = 0;
    virtual void StatusText(const std::string& text) = 0;
};

// The command last sent, which decides what the next reply means.
enum class PopState { INIT, USER, PASS, APOP, STAT, LIST, UIDL, TOP, TOP_NEXT, RETR, RETR_NEXT, DELE, RSET, QUIT, NOOP, STLS };
const char* popStateName(PopState state);

// How the connection is protected: in plain text as POP3 always was, TLS
// after STLS (RFC 2595), or TLS from the start (POP3S, port 995).
enum class PopTls { None = 0, StartTls = 1, Implicit = 2 };

// What Abend asked for; taken up at the next reply to LIST.
enum class AbortRequest { None = 0, Stop = 1, StopAndUndo = 2 };

// The APOP digest (RFC 1939): lower-case hex MD5 of the greeting's
// "<...>" timestamp and the password; empty without a well-formed timestamp.
std::string apopDigest(std::string_view greeting, std::string_view password);

class PopEngine : public TransportEvents {
public:
    PopEngine(PopTransport& transport, PopEvents& events);

    // Starts a transfer; the result arrives through Done.
    void pop(const std::string& xserv, const std::string& xuser, const std::string& xpass, std::int16_t xlines);
    void Abend(bool CancelDelete = false);

    const std::string& Port() const { return port_; }
    void setPort(std::string port) { port_ = std::move(port); }
    bool APOP() const { return apop_; }
    void setAPOP(bool apop) { apop_ = apop; }
    PopTls Tls() const { return tls_; }
    void setTls(PopTls tls) { tls_ = tls; }
    // A PEM file of the certificates to trust instead of the system's store.
    const std::string& CaFile() const { return caFile_; }
    void setCaFile(std::string file) { caFile_ = std::move(file); }
    bool DecodeMimeHeadInMailBody() const { return decodeEveryLine_; }
    void setDecodeMimeHeadInMailBody(bool decode) { decodeEveryLine_ = decode; }

    bool running() const override { return running_; }
    PopState state() const { return state_; }

    // Transport events.
    void OnReceived(std::string_view bytes) override;
    void OnSent() override;
    void OnClosed() override;
    void OnError(std::int32_t number, const std::string& description) override;

    // Longer lines end the transfer; they are beyond any message a reader takes.
    static constexpr std::size_t kMaxLineBytes = MimeParser::kMaxLineBytes;
    static constexpr std::int16_t kMaxMessages = 32000;

private:
    void handleLine(std::string_view bytes);
    void reply(const std::string& line);
    void SendCommand(PopState command, const std::string& argument);
    void record(const std::string& line);
    void login();
    void loginFailed(const std::string& line);
    void negative(const std::string& line);
    void messageSteps();
    void topStep();
    void topDone();
    void retrStep();
    void nextMessage();
    void endWalk();
    void endMessage();
    void fail(std::int32_t code, const std::string& text);
    void finish();

    PopTransport& transport_;
    PopEvents& events_;
    MimeParser parser_;

    std::string port_ = "110";
    bool apop_ = false;
    bool decodeEveryLine_ = true;
    PopTls tls_ = PopTls::None;
    std::string caFile_;

    bool running_ = false;
    std::uint64_t transfer_ = 0;  // tells a new transfer from the one a handler started in
    PopState state_ = PopState::INIT;
    std::string server_, user_, pass_;
    std::string greeting_;  // kept across STLS for the APOP timestamp
    std::int16_t lines_ = 0;
    std::int16_t count_ = 0;
    std::int32_t mailboxSize_ = 0;
    std::int16_t current_ = 0;
    std::int32_t currentSize_ = 0;
    std::string uidl_;
    AbortRequest abort_ = AbortRequest::None;
    std::int32_t errorCode_ = 0;
    std::string errorText_;
    ReceivedLines receiveBuffer_;
    std::string pendingOutput_;
};

}  // namespace tolvar::mail
