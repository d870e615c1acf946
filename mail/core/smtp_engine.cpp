/*
 * Runs one SMTP submission for each smtp() call. After the addresses are checked it connects, and
 * each complete reply picks the next command from the state of the last one sent: HELO or EHLO, an
 * optional STARTTLS and AUTH, MAIL, one RCPT per recipient, DATA, the message and QUIT. A refusal
 * leads to RSET and then QUIT, and finish reports the outcome through Done once the transfer ends.
 * A plain message goes out whole, while a multipart one goes out a part at a time on each sent
 * event, with the host asked for heads and bodies. transfer_ lets every handler notice that one of
 * its events started a new transfer.
 */
#include "mail/core/smtp_engine.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "mail/core/addresses.h"
#include "mail/core/digest.h"
#include "mail/core/header_words.h"
#include "mail/core/mime_encoding.h"
#include "mail/core/outgoing_message.h"
#include "mail/core/smtp_reply.h"
#include "platform/codepage.h"
#include "platform/numbered_error.h"
#include "platform/ascii_case.h"

namespace tolvar::mail {
namespace {

// Empty text counts as blank; only spaces are skipped, so a tab makes text non-blank.
bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The EHLO reply names its extensions one a line (RFC 5321 4.1.1.1).
bool offersStartTls(const std::string& lines) {
    std::size_t at = 0;
    while (at < lines.size()) {
        // Without a further line feed the line runs to the text's end; the line feed handleReply
        // puts after each line carries at past the size and ends the loop.
        const std::size_t end = std::min(lines.find('\n', at), lines.size());
        const std::string keyword = asciiLower(std::string_view(lines).substr(at, end - at));
        // Takes the keyword alone or followed by parameters, in any case: "STARTTLS" and "starttls
        // x" match, "STARTTLSX" does not.
        if (keyword == "starttls" || keyword.rfind("starttls ", 0) == 0) return true;
        at = end + 1;
    }
    return false;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Credentials go out as bytes of the system code page.
std::string systemBytes(std::string_view text) { return utf8ToCp932(text, OnInvalid::Replace); }

}  // namespace

// The transport's host name is taken once here; smtp() asks again only while it is still empty.
SmtpEngine::SmtpEngine(SmtpTransport& transport, SmtpEvents& events)
    : transport_(transport), events_(events), hostname_(transport.LocalHostName()) {}

void SmtpEngine::setMimeMultipart(const std::string& subtype) {
    const std::string folded = asciiLower(subtype);
    // The check folds case but the stored value keeps the caller's; an empty subtype turns
    // multipart mode off.
    if (!folded.empty() && folded != "mixed" && folded != "alternative" && folded != "parallel")
        throw NumberedError(380, "PELTRAX.smtp.MimeMultiPart", "Invalid MimeSubType");
    mimeMultipart_ = subtype;
}

void SmtpEngine::setAuth(std::int32_t mechanism) {
    // The number indexes kMechanisms in positiveReply, so this range keeps that lookup in bounds.
    if (mechanism < 0 || mechanism > 3)
        throw NumberedError(380, "PELTRAX.smtp.Auth", "Invalid Auth Mechanism(0[NO AUTH],1[CRAM-MD5],2[LOGIN],3[PLAIN])");
    auth_ = mechanism;
}

void SmtpEngine::smtp(const std::string& xserv, const std::string& xData, const std::string& xFromAddr,
                      const Recipients& xToAddr) {
    if (running_)
        throw NumberedError(error_number::InvalidProcedureCall, "PELTRAX.smtp.smtp", "A transfer is already running");
    // A handler of the earlier transfer still up the stack compares its saved number with this one
    // and stops.
    ++transfer_;
    state_ = SmtpState::Init;
    errorCode_ = 0;
    errorText_.clear();
    messageData_ = xData;
    moreDataCounter_ = 0;
    dataPhase_ = false;
    partBody_ = false;
    rsetTries_ = 0;
    replyLines_ = 0;
    replyCode_ = 0;
    replyText_.clear();
    tlsStarted_ = false;
    // Clearing also ends any drain still running in OnReceived, so lines meant for the old
    // transfer are not read against the new one.
    receiveBuffer_.clear();
    pendingOutput_.clear();
    partHead_.clear();
    if (hostname_.empty()) hostname_ = transport_.LocalHostName();

    // Slot 0 holds the sender, and recipients follow from index 1, which is the order MAIL and
    // RCPT use.
    addresses_.assign(1, std::string());
    multiPart_ = std::make_shared<MultiPart>();
    multiPart_->NewBoundary(1, 1);
    enclosing_.Clear();
    depth_ = 1;
    part_ = 1;

    if (const auto* one = std::get_if<std::string>(&xToAddr); one && !isBlank(*one)) {
        addresses_.push_back(*one);
    } else if (const auto* list = std::get_if<std::vector<std::string>>(&xToAddr)) {
        for (const auto& address : *list)
            if (!isBlank(address)) addresses_.push_back(address);
    }
    // With no usable recipient given, both the sender and the recipients come from the message's
    // own header lines.
    if (addresses_.size() == 1) {
        HeaderAddresses found = headerAddresses(xData);
        addresses_[0] = std::move(found.from);
        for (auto& address : found.recipients) addresses_.push_back(std::move(address));
    }
    // A given sender overrides the one from the header; with recipients given explicitly, this is
    // the only source of a sender.
    if (!xFromAddr.empty()) addresses_[0] = xFromAddr;

    // Refusals report Done while running_ is still false, so they send nothing and finish is never
    // called.
    if (addresses_.size() == 1) return refuse("NO RECIPIENT ADDRESS");
    if (addresses_[0].empty()) return refuse("NO FROM ADDRESS");
    // A line break would end the command and start another of the sender's choosing.
    for (const auto& address : addresses_)
        if (hasLineBreak(address)) return refuse("ADDRESS HOLDS CR OR LF: " + address.substr(0, 200));
    // The host name travels in the HELO or EHLO line, so it is held to the same rule.
    if (hasLineBreak(hostname_)) return refuse("Hostname HOLDS CR OR LF");

    if (!mimeMultipart_.empty()) {
        // Compared case for case here, unlike in setMimeMultipart.
        if (mimeMultipart_ != "mixed" && mimeMultipart_ != "alternative" && mimeMultipart_ != "parallel")
            return refuse("INVALID MimeMultipartSubType");
        // xData serves as further header lines here; the empty line after it ends the head, and
        // the preamble sentence's line is ended by the CR LF that opens the first boundary.
        messageData_ = "MIME-Version: 1.0\r\nContent-Type: multipart/" + mimeMultipart_ + ";\r\n\tboundary=\"" +
                       multiPart_->Boundary + "\";\r\n\tcharset=iso-2022-jp\r\n" + xData +
                       "\r\n\r\nThis message is in MIME format. ";
    }

    // Set before Connect because every On* handler drops events while the engine is not running.
    running_ = true;
    events_.StatusText("CONNECTING TO " + xserv);
    try {
        transport_.Connect(xserv, port_, "0");
    } catch (const NumberedError& error) {
        // A failing Connect ends the transfer at once; Done carries the error's own number.
        running_ = false;
        events_.StatusText("Connect Error(" + std::to_string(error.number()) + ")" + error.description());
        events_.Done(static_cast<std::int32_t>(error.number()), error.description());
    }
}

void SmtpEngine::refuse(const std::string& text) {
    events_.StatusText(text);
    events_.Done(-1, text);
}

void SmtpEngine::OnReceived(std::string_view bytes) {
    if (!running_) return;
    // Done called from inside handleReply may start a new transfer, which this saved number
    // detects.
    const std::uint64_t transfer = transfer_;
    events_.StatusText("PROCESSING");
    receiveBuffer_.append(bytes);
    receiveBuffer_.drain([&](std::string_view line) {
        const bool wasTls = tlsStarted_;
        // Each reply line is read as code page 932 and turned into UTF-8 before it is parsed.
        handleReply(cp932ToUtf8(line, OnInvalid::Replace));
        // Returning false stops the drain, so no further line is read against a state that no
        // longer holds.
        if (transfer != transfer_ || !running_) return false;
        // What came in plain behind the 220 to STARTTLS is no answer of the server's TLS self.
        if (tlsStarted_ != wasTls) receiveBuffer_.clear();
        return true;
    });
    if (transfer != transfer_ || !running_) return;
    // After the drain, pending() counts only the bytes of the unfinished last line, and an
    // over-long one of these ends the transfer.
    if (receiveBuffer_.pending() > kMaxReplyLine) fail(-1, "REPLY LINE TOO LONG (NO LINE FEED IN " + std::to_string(kMaxReplyLine) + " BYTES)");
}

void SmtpEngine::handleReply(const std::string& line) {
    events_.Trace(line);
    const std::optional<SmtpReplyLine> reply = parseReplyLine(line);
    // An unparseable line, or a line of a multi-line reply whose code differs from the earlier
    // lines', breaks the exchange.
    if (!reply || (reply->code >= 200 && replyCode_ != 0 && reply->code != replyCode_)) return unexpectedReply(line);
    // Continuation lines and preliminary (1xx) replies wait for the last line.
    if (reply->code >= 200) replyText_ += reply->text + "\n";
    if (!reply->last || reply->code < 200) {
        // The code of the first line is kept so that every later line of the same reply can be
        // checked against it.
        if (reply->code >= 200) replyCode_ = reply->code;
        if (++replyLines_ > kMaxReplyLines) fail(-1, "REPLY TOO LONG (MORE THAN " + std::to_string(kMaxReplyLines) + " LINES)");
        return;
    }
    replyLines_ = 0;
    replyCode_ = 0;
    // The collected lines are handed on and reset, so the next reply starts empty.
    const std::string replyText = std::exchange(replyText_, {});
    // A 4xx or 5xx reply marks the transfer failed with that line; the RSET and QUIT that follow
    // do not clear it, so Done reports the failure.
    if (reply->code >= 400) {
        errorCode_ = -1;
        errorText_ = line;
        return negativeReply();
    }
    // A reply to the message before its final dot has gone out answers nothing we sent.
    if (!acceptsCode(state_, reply->code) || dataPhase_) return unexpectedReply(line);
    // text is the last line's text, such as the CRAM-MD5 challenge; allLines holds every line,
    // which EHLO needs.
    positiveReply(reply->text, replyText);
}

void SmtpEngine::unexpectedReply(const std::string& line) {
    // The server and we no longer agree on where the conversation stands:
    // hang up, which makes the server drop a message it has not taken yet.
    if (errorCode_ != 0) {  // the first failure is the one to report
        // When a failure was already recorded, the text kept for it stays as it is.
        transport_.Close();
        return finish();
    }
    // At most 512 characters of the line go into the error text.
    fail(-1, "UNEXPECTED REPLY TO " + std::string(smtpStep(state_).name) + ": " + line.substr(0, 512));
}

void SmtpEngine::negativeReply() {
    // Nothing more of the message may follow a refusal.
    dataPhase_ = false;
    partBody_ = false;
    if (state_ == SmtpState::Quit) {
        transport_.Close();
        return finish();
    }
    // rsetTries_ counts only refused RSETs; a refusal of any other command sends RSET, and once
    // RSET has been refused kMaxRsetTries times the engine sends QUIT.
    if (state_ == SmtpState::Rset && ++rsetTries_ >= kMaxRsetTries) return SendCommand(SmtpState::Quit, "");
    SendCommand(SmtpState::Rset, "");
}

void SmtpEngine::positiveReply(const std::string& text, const std::string& allLines) {
    switch (state_) {
        case SmtpState::Init:
            // EHLO is used only when AUTH or STARTTLS needs the server's extension list; otherwise
            // HELO is sent.
            return SendCommand(auth_ != 0 || startTls_ ? SmtpState::Ehlo : SmtpState::Helo, hostname_);
        case SmtpState::StartTls:
            if (!transport_.StartTls()) return fail(-1, "THE TRANSPORT CANNOT START TLS");
            // Setting this flag makes OnReceived drop the plain bytes still buffered, and it stops
            // the EHLO that follows from asking for STARTTLS again.
            tlsStarted_ = true;
            return SendCommand(SmtpState::Ehlo, hostname_);
        case SmtpState::Helo:
        case SmtpState::Ehlo: {
            if (startTls_ && !tlsStarted_) {
                if (!offersStartTls(allLines)) return fail(-1, "THE SERVER OFFERS NO STARTTLS");
                return SendCommand(SmtpState::StartTls, "");
            }
            static const char* const kMechanisms[] = {"", "CRAM-MD5", "LOGIN", "PLAIN"};
            // Without authentication, the greeting's answer leads straight to MAIL FROM.
            if (auth_ == 0) return sendMailFrom();
            return SendCommand(SmtpState::Auth, kMechanisms[auth_]);
        }
        case SmtpState::Auth:
            return authenticate(text);
        // LOGIN's user name was accepted, so the password goes next, as its own base64 line.
        case SmtpState::AuthData0:
            return SendCommand(SmtpState::AuthData1, base64Encode(systemBytes(pass_)));
        case SmtpState::AuthData:
        case SmtpState::AuthData1:
            return sendMailFrom();
        case SmtpState::Mail:
            // MAIL accepted: the first recipient is at index 1, right after the sender's slot.
            recipientIndex_ = 1;
            return SendCommand(SmtpState::Rcpt, "TO:<" + addresses_[recipientIndex_] + ">");
        case SmtpState::Rcpt:
            // With three slots (a sender and two recipients), RCPT goes to index 1 and then index
            // 2, and the acceptance of index 2 sends DATA.
            if (recipientIndex_ + 1 >= addresses_.size()) return SendCommand(SmtpState::Data, "");
            ++recipientIndex_;
            return SendCommand(SmtpState::Rcpt, "TO:<" + addresses_[recipientIndex_] + ">");
        case SmtpState::Data:
            // DATA's 354 answer starts the message through SendCommand, which hands TransData to
            // sendMessage.
            return SendCommand(SmtpState::TransData, "");
        case SmtpState::TransData:
        // Both the acceptance of the message and the acceptance of RSET after a refusal lead to
        // QUIT.
        case SmtpState::Rset:
            return SendCommand(SmtpState::Quit, "");
        case SmtpState::Quit:
            transport_.Close();
            return finish();
    }
}

// Runs only for mechanisms 1 to 3, since with 0 positiveReply sends MAIL FROM instead.
void SmtpEngine::authenticate(const std::string& text) {
    if (auth_ == 1) {
        // The challenge is base64 in the 334 line's text; text that does not decode gives an empty
        // challenge.
        const std::string challenge = base64Decode(text).value_or("");
        SendCommand(SmtpState::AuthData, cramMd5Response(systemBytes(user_), systemBytes(pass_), challenge));
    } else if (auth_ == 2) {
        SendCommand(SmtpState::AuthData0, base64Encode(systemBytes(user_)));
    } else {
        // PLAIN sends an empty authorization identity, then NUL, the user, NUL and the password,
        // all in one base64 line.
        SendCommand(SmtpState::AuthData, base64Encode(std::string(1, '\0') + systemBytes(user_) + '\0' + systemBytes(pass_)));
    }
}

void SmtpEngine::sendMailFrom() {
    // Every address is rewritten before the first goes out, so the RCPT commands that follow use
    // the rewritten forms.
    for (auto& address : addresses_) address = cleanAddress(address);
    SendCommand(SmtpState::Mail, "FROM:<" + addresses_[0] + ">");
}

void SmtpEngine::SendCommand(SmtpState state, const std::string& argument) {
    // state_ is set before sending so that the reply to this command is read against it.
    state_ = state;
    const SmtpStep& step = smtpStep(state);
    if (state == SmtpState::TransData) return sendMessage();
    // An empty verb marks an AUTH continuation line: the argument alone is sent, and the trace
    // hides the password.
    if (step.verb.empty()) {
        events_.Trace(state == SmtpState::AuthData1 ? ">>Send AuthData Pass=***" : ">>Send AuthData User=" + user_);
        return SendRaw(argument + "\r\n");
    }
    const std::string verb(step.verb);
    events_.Trace(">>" + verb + " " + argument);
    // No trailing space is sent when there is no argument.
    SendRaw(argument.empty() ? verb + "\r\n" : verb + " " + argument + "\r\n");
}

void SmtpEngine::SendRaw(std::string bytes) {
    // Once anything is queued, later bytes queue behind it even if the transport is ready, which
    // keeps the output in order.
    if (pendingOutput_.empty() && transport_.ReadyToSend()) {
        transport_.SendData(bytes);
    } else {
        pendingOutput_ += bytes;
    }
}

// Takes pieces from the host until it hands over an empty one; false when
// the transfer has ended meanwhile.
bool SmtpEngine::gatherText(std::string& text, const std::function<void(std::string&)>& ask) {
    const std::uint64_t transfer = transfer_;
    while (true) {
        std::string piece;
        ask(piece);
        // The host's answer may have ended this transfer or started another one.
        if (transfer != transfer_ || !running_) return false;
        if (piece.empty()) return true;
        text += piece;
        if (text.size() > kMaxText) {
            fail(-1, "MESSAGE TEXT LONGER THAN " + std::to_string(kMaxText) + " BYTES");
            return false;
        }
    }
}

// The head of the message (with its whole text in plain mode) goes out at
// once: the charset and transfer encoding it is labelled with depend on all of it.
void SmtpEngine::sendMessage() {
    events_.Trace(">>Sending Data ...");
    // The kProductText header line comes first, ahead of the caller's message data.
    std::string message = "X-PELTRAX: " + std::string(kProductText) + "\r\n" + messageData_;
    const bool plain = mimeMultipart_.empty();
    if (plain && !gatherText(message, [this](std::string& data) {
            // Pieces are numbered from 1 for each transfer.
            events_.MoreData(++moreDataCounter_, data);
            if (!data.empty()) events_.Trace(">>Sending More Data ...");
        }))
        return;
    const OutgoingMessage out = prepareMessage(message, clock_());
    // An error found while preparing the message stops the transfer before any of the message is
    // sent.
    if (!out.error.empty()) return fail(-1, out.error);
    // The stuffer starts afresh for each message; all message bytes pass through apply.
    stuffer_.startMessage();
    std::string bytes = stuffer_.apply(out.bytes);
    if (plain) {
        // The line end before the dot ends the last line; a message that ends
        // its last line itself gets no empty line added.
        events_.Trace(">>Sending Dot(EOF) ...");
        // For example, "Hi\r\n" gets ".\r\n" added, while "Hi" gets "\r\n.\r\n".
        const bool lineEnded = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
        return SendRaw(std::move(bytes) + (lineEnded ? ".\r\n" : "\r\n.\r\n"));
    }
    // From here on each sent event sends one more piece, and any reply that arrives before the
    // final dot counts as unexpected.
    dataPhase_ = true;
    SendRaw(std::move(bytes));
}

void SmtpEngine::OnSent() {
    if (!running_) return;
    if (!pendingOutput_.empty() && transport_.ReadyToSend()) {
        // The queue is moved out and then cleared, since a moved-from string is left in no set
        // state.
        const std::string pending = std::move(pendingOutput_);
        pendingOutput_.clear();
        transport_.SendData(pending);
    }
    // Only a multipart message still being sent gets a further piece.
    if (!dataPhase_) return;
    try {
        sendMultipartPiece();
    } catch (const NumberedError& error) {
        // A bad part description: the server gets no final dot and drops the message.
        events_.Trace(">>" + error.source() + ": " + error.description());
        fail(static_cast<std::int32_t>(error.number()), error.description());
    }
}

void SmtpEngine::sendMultipartPiece() {
    const std::uint64_t transfer = transfer_;
    // A binary part goes on until the host hands over an empty piece; the same call then moves on
    // to the next part.
    if (partBody_ && sendPartBody()) return;
    if (transfer != transfer_ || !running_) return;
    while (true) {
        MimePartDescription part;
        part_ = static_cast<std::int16_t>(multiPart_->NextPart());
        events_.MimeHead(depth_, part_, part);
        if (transfer != transfer_ || !running_) return;
        // An empty content type closes the current multipart. At depth 2 the inner one closes and
        // the loop carries on in the outer one taken from enclosing_; at depth 1 the whole message
        // ends.
        if (part.ContentType.empty()) {
            partHead_ += "\r\n--" + multiPart_->Boundary + "--\r\n";
            --depth_;
            if (depth_ <= 0) {
                events_.Trace(">>Sending Dot(EOF) ...");
                // The closing boundaries gathered so far must go out before the dot.
                sendHeadText();
                dataPhase_ = false;
                SendRaw(".\r\n");  // the final dot, the one line not stuffed
                return;
            }
            multiPart_ = enclosing_.pop();
            continue;
        }
        // A nested multipart writes the outer boundary line and its own Content-Type with a fresh
        // boundary, then asks for the parts inside it.
        if (asciiLower(part.ContentType).rfind("multipart/", 0) == 0) {
            partHead_ += "\r\n--" + multiPart_->Boundary + "\r\n";
            enclosing_.Push(multiPart_);
            multiPart_ = std::make_shared<MultiPart>();
            multiPart_->NewBoundary(depth_ + 1, part_);
            ++depth_;
            partHead_ += "Content-Type: " + part.ContentType + ";\r\n\tboundary=\"" + multiPart_->Boundary +
                         "\";\r\n\tcharset=iso-2022-jp\r\n";
            continue;
        }
        // A leaf part sends the head text gathered so far, together with its text content; a
        // binary part sends its content on later sent events.
        const std::string body = openPart(part);
        if (transfer != transfer_ || !running_) return;
        sendHeadText();
        if (!body.empty()) sendData(body);
        return;
    }
}

// Sends the next piece of the current (binary) part; false when the part has ended.
bool SmtpEngine::sendPartBody() {
    std::string data;
    events_.MimeBody(depth_, part_, data);
    // Returning true tells the caller to stop when the transfer or its data phase has ended during
    // MimeBody.
    if (!running_ || !dataPhase_) return true;
    if (data.empty()) {
        partBody_ = false;
        return false;
    }
    // Each piece is encoded on its own, using the encoding openPart recorded for this part.
    if (partEncoding_ == "quoted-printable") data = quotedPrintableEncode(data);
    else if (partEncoding_ == "base64") data = base64Lines(data);
    sendData(data);
    return true;
}

// Adds the part's head to the head text. A binary part's content follows
// piece by piece on later sent events; a text part's content is taken whole
// now and returned, encoded, since its charset and transfer encoding depend
// on all of it: ISO-2022-JP when the code holds it, else UTF-8, and base64
// in place of an encoding that would carry a line SMTP cannot.
std::string SmtpEngine::openPart(MimePartDescription& part) {
    // Only the first letter counts, in either case; an empty format gives NUL and is refused.
    const char format = part.OriginalDataFormat.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(part.OriginalDataFormat[0])));
    if (format != 'U' && format != 'B') throw NumberedError(380, "PELTRAX.SMTP.SENT", "INVALID DataFormat");
    std::string encoding = part.TramsferEncoding;
    if (!encoding.empty() && encoding != "7bit" && encoding != "8bit" && encoding != "quoted-printable" &&
        encoding != "base64" && encoding != "binary")
        throw NumberedError(380, "PELTRAX.SMTP.SENT", "INVALID ENCODE-TYPE:" + encoding);
    std::string charset = part.ContentCharset;
    std::string body;
    if (format == 'U') {
        std::string text;
        // When the transfer ends while the text is being gathered, the part is dropped and an
        // empty body is returned.
        if (!gatherText(text, [&](std::string& data) { events_.MimeBody(depth_, part_, data); })) return {};
        CharsetText converted = toMailCharset(text);
        if (!converted.error.empty()) {
            fail(-1, converted.error);
            return {};
        }
        // A UTF-8 result replaces any charset the caller named. Otherwise, when the caller named
        // none and the conversion changed the bytes, the part is labelled iso-2022-jp; text that
        // stays unchanged gets no charset.
        if (converted.charset == "UTF-8") charset = converted.charset;
        else if (charset.empty() && converted.bytes != text) charset = "iso-2022-jp";
        // Quoted-printable is kept when it was asked for; any other choice becomes base64 when the
        // converted text needs a transfer encoding.
        if (needsTransferEncoding(converted) && encoding != "quoted-printable") encoding = "base64";
        body = std::move(converted.bytes);
        if (encoding == "quoted-printable") body = quotedPrintableEncode(body);
        else if (encoding == "base64") body = base64Lines(body);
    } else {
        // The binary content is asked for piece by piece in sendPartBody.
        partBody_ = true;
    }
    // sendPartBody encodes each piece of a binary part with this value.
    partEncoding_ = encoding;
    // The CR LF before the boundary also ends the line before it, such as the preamble.
    partHead_ += "\r\n--" + multiPart_->Boundary + "\r\nContent-Type: " + part.ContentType;
    if (!charset.empty()) partHead_ += ";\r\n\tcharset=" + charset;
    if (!part.ContentName.empty()) partHead_ += ";\r\n\tname=\"" + part.ContentName + "\"";
    partHead_ += "\r\n";
    if (!encoding.empty()) partHead_ += "Content-Transfer-Encoding: " + encoding + "\r\n";
    if (!part.AdditionalHeader.empty()) partHead_ += part.AdditionalHeader + "\r\n";
    // The empty line ends the part's head.
    partHead_ += "\r\n";
    return body;
}

void SmtpEngine::sendHeadText() {
    // The whole gathered head is encoded before it passes through the stuffer.
    std::string head = encodeHeaderText(partHead_);
    partHead_.clear();
    sendData(head);
}

// All message bytes except the final dot pass through the stuffer.
void SmtpEngine::sendData(std::string_view bytes) { SendRaw(stuffer_.apply(bytes)); }

void SmtpEngine::fail(std::int32_t code, const std::string& text) {
    // Any code and text recorded earlier are overwritten.
    errorCode_ = code;
    errorText_ = text;
    transport_.Close();
    finish();
}

void SmtpEngine::OnClosed() {
    if (!running_) return;
    // Closed before the server took QUIT: the message may not have been accepted.
    if (errorCode_ == 0 && state_ != SmtpState::Quit) {
        errorCode_ = -1;
        errorText_ = "CONNECTION CLOSED BY SERVER (" + std::string(smtpStep(state_).name) + ")";
    }
    // The engine's own side is closed as well before the result is reported.
    transport_.Close();
    finish();
}

void SmtpEngine::OnError(std::int32_t number, const std::string& description) {
    if (!running_) return;
    fail(number, description);
}

void SmtpEngine::finish() {
    // The guard makes Done fire once per transfer, even when failing paths meet.
    if (!running_) return;
    running_ = false;
    dataPhase_ = false;
    partBody_ = false;
    events_.StatusText(errorCode_ != 0 ? "DONE(FAIL)" : "DONE(COMPLETE)");
    events_.Done(errorCode_, errorText_);
}

}  // namespace tolvar::mail
