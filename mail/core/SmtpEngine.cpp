/*
 * Sends one message over SMTP as a state machine driven by the transport's callbacks. smtp()
 * resets the per-transfer state, gathers the sender and recipients, and connects; OnReceived
 * splits replies into lines, and handleReply advances state_ through HELO or EHLO, optional AUTH,
 * MAIL, one RCPT per recipient, DATA and QUIT. During the data phase each OnSent pulls the next
 * piece of the body from the host, through MoreData or, for multipart, through MimeHead and
 * MimeBody. SendText encodes header text until the first blank line and body text after it;
 * SendRaw dot-stuffs during the data phase and queues output while the transport is busy. After
 * connecting, results reach the host through finish(), which reports Done once because it clears
 * running_.
 */
#include "mail/core/SmtpEngine.h"

#include <algorithm>
#include <cctype>

#include "mail/core/addresses.h"
#include "mail/core/digest.h"
#include "mail/core/header_words.h"
#include "mail/core/mime_encoding.h"
#include "platform/codepage.h"
#include "platform/numbered_error.h"
#include "platform/ascii_case.h"

namespace tolvar::mail {
namespace {

// Also true for an empty string, so empty recipients are skipped along with blank ones.
bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Credentials go out as bytes of the system code page.
std::string systemBytes(std::string_view text) { return utf8ToCp932(text, OnInvalid::Replace); }

}  // namespace

SmtpEngine::SmtpEngine(SmtpTransport& transport, SmtpEvents& events)
    : transport_(transport), events_(events), hostname_(transport.LocalHostName()) {}

void SmtpEngine::setMimeMultipart(const std::string& subtype) {
    const std::string folded = asciiLower(subtype);
    // The check ignores case; an empty subtype means a plain, non-multipart message.
    if (!folded.empty() && folded != "mixed" && folded != "alternative" && folded != "parallel")
        throw NumberedError(380, "PELTRAX.smtp.MimeMultiPart", "Invalid MimeSubType");
    mimeMultipart_ = subtype;
}

void SmtpEngine::setAuth(std::int32_t mechanism) {
    // 0 no auth, 1 CRAM-MD5, 2 LOGIN, 3 PLAIN; the value indexes kMechanisms in positiveReply.
    if (mechanism < 0 || mechanism > 3)
        throw NumberedError(380, "PELTRAX.smtp.Auth", "Invalid Auth Mechanism(0[NO AUTH],1[CRAM-MD5],2[LOGIN],3[PLAIN])");
    auth_ = mechanism;
}

void SmtpEngine::smtp(const std::string& xserv, const std::string& xData, const std::string& xFromAddr,
                      const Recipients& xToAddr) {
    if (running_)
        throw NumberedError(error_number::InvalidProcedureCall, "PELTRAX.smtp.smtp", "A transfer is already running");
    // Loops that call out to the host snapshot transfer_ and stop when it has changed under them,
    // e.g. when a new transfer starts from inside an event.
    ++transfer_;
    state_ = "INIT";
    errorCode_ = 0;
    errorText_.clear();
    messageData_ = xData;
    moreDataCounter_ = 0;
    headerPhase_ = true;
    headerTail_.clear();
    dataPhase_ = false;
    partBody_ = false;
    rsetTries_ = 0;
    replyLines_ = 0;
    receiveBuffer_.clear();
    pendingOutput_.clear();
    partHead_.clear();
    textEncoder_.reset();
    if (hostname_.empty()) hostname_ = transport_.LocalHostName();

    // Position 0 is the sender; recipients start at 1, which the RCPT steps rely on.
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
    // No recipient was passed: both the sender and the recipients come from the message's own
    // headers, and a given xFromAddr still replaces that sender.
    if (addresses_.size() == 1) {
        HeaderAddresses found = headerAddresses(xData);
        addresses_[0] = std::move(found.from);
        for (auto& address : found.recipients) addresses_.push_back(std::move(address));
    }
    if (!xFromAddr.empty()) addresses_[0] = xFromAddr;

    // Refusals report Done(-1) without connecting, and running_ stays false.
    if (addresses_.size() == 1) return refuse("NO RECIPIENT ADDRESS");
    if (addresses_[0].empty()) return refuse("NO FROM ADDRESS");

    if (!mimeMultipart_.empty()) {
        if (mimeMultipart_ != "mixed" && mimeMultipart_ != "alternative" && mimeMultipart_ != "parallel")
            return refuse("INVALID MimeMultipartSubType");
        // Multipart: a top-level MIME header carrying the first boundary goes before the caller's
        // data, followed by a preamble; the parts are asked for later, during the data phase.
        messageData_ = "MIME-Version: 1.0\r\nContent-Type: multipart/" + mimeMultipart_ + ";\r\n\tboundary=\"" +
                       multiPart_->Boundary + "\";\r\n\tcharset=iso-2022-jp\r\n" + xData +
                       "\r\n\r\nThis message is in MIME format. ";
    }

    running_ = true;
    events_.StatusText("CONNECTING TO " + xserv);
    try {
        // A connect error ends the transfer at once: running_ is reset so another transfer may
        // start, and Done carries the error's number.
        transport_.Connect(xserv, port_, "0");
    } catch (const NumberedError& error) {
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
    const std::uint64_t transfer = transfer_;
    events_.StatusText("PROCESSING");
    receiveBuffer_.append(bytes);
    std::size_t consumed = 0;
    // Only complete lines are handled; a partial one stays in receiveBuffer_ until more bytes
    // arrive.
    for (std::size_t lineFeed; (lineFeed = receiveBuffer_.find('\n', consumed)) != std::string::npos;) {
        std::string_view line(receiveBuffer_.data() + consumed, lineFeed - consumed);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string text = cp932ToUtf8(line, OnInvalid::Replace);
        consumed = lineFeed + 1;
        handleReply(text);
        // handleReply may have finished this transfer or started another; returning here skips the
        // erase, which would otherwise cut into the new transfer's buffer.
        if (transfer != transfer_ || !running_) return;
    }
    receiveBuffer_.erase(0, consumed);
    // Bytes left over with no line feed in them fail the transfer once they exceed kMaxReplyLine.
    if (receiveBuffer_.size() > kMaxReplyLine) fail(-1, "REPLY LINE TOO LONG (NO LINE FEED IN " + std::to_string(kMaxReplyLine) + " BYTES)");
}

void SmtpEngine::handleReply(const std::string& line) {
    events_.Trace(line);
    // A hyphen at index 3, as in "250-SIZE", marks a line that a later one continues, and so do
    // 1xx lines; only the final line moves the state, and too many continuation lines fail the
    // transfer.
    const bool continues = (line.size() >= 4 && line[3] == '-') || (!line.empty() && line[0] == '1');
    if (continues) {
        if (++replyLines_ > kMaxReplyLines) fail(-1, "REPLY TOO LONG (MORE THAN " + std::to_string(kMaxReplyLines) + " LINES)");
        return;
    }
    replyLines_ = 0;
    if (!line.empty() && (line[0] == '4' || line[0] == '5')) {
        // errorCode_ stays -1 even when the RSET and QUIT that follow succeed, so Done still
        // reports the refusal.
        errorCode_ = -1;
        errorText_ = line;
        return negativeReply();
    }
    positiveReply(line);
}

void SmtpEngine::negativeReply() {
    // Nothing more of the message may follow a refusal.
    dataPhase_ = false;
    partBody_ = false;
    if (state_ == "QUIT") {
        transport_.Close();
        return finish();
    }
    // A refused command is followed by RSET; a refused RSET is tried again until kMaxRsetTries,
    // then the engine sends QUIT. A RSET that is accepted also leads to QUIT.
    if (state_ == "RSET" && ++rsetTries_ >= kMaxRsetTries) return SendCommand("QUIT", "");
    SendCommand("RSET", "");
}

void SmtpEngine::positiveReply(const std::string& line) {
    if (state_ == "INIT") {
        // EHLO is sent only when authentication follows.
        SendCommand(auth_ != 0 ? "EHLO" : "HELO", hostname_);
    } else if (state_ == "HELO" || state_ == "EHLO") {
        static const char* const kMechanisms[] = {"", "CRAM-MD5", "LOGIN", "PLAIN"};
        if (auth_ == 0) sendMailFrom();
        else SendCommand("AUTH", kMechanisms[auth_]);
    } else if (state_ == "AUTH") {
        authenticate(line);
    } else if (state_ == "AUTHDATA0") {
        // LOGIN's second step: the password follows the reply to the user name, and AUTHDATA1
        // keeps it out of the trace.
        SendCommand("AUTHDATA1", base64Encode(systemBytes(pass_)));
    } else if (state_ == "AUTHDATA" || state_ == "AUTHDATA1") {
        sendMailFrom();
    } else if (state_ == "MAIL") {
        recipientIndex_ = 1;
        SendCommand("RCPT", "TO:<" + addresses_[recipientIndex_] + ">");
    } else if (state_ == "RCPT") {
        // Example with a sender and two recipients (size 3): the reply to MAIL sends RCPT for
        // index 1; 1 + 1 < 3 sends index 2; 2 + 1 >= 3 sends DATA.
        if (recipientIndex_ + 1 >= addresses_.size()) {
            SendCommand("DATA", "");
        } else {
            ++recipientIndex_;
            SendCommand("RCPT", "TO:<" + addresses_[recipientIndex_] + ">");
        }
    } else if (state_ == "DATA") {
        // Set before TRANSDATA is sent, so everything written from here on is dot-stuffed.
        dataPhase_ = true;
        SendCommand("TRANSDATA", "");
    } else if (state_ == "TRANSDATA" || state_ == "RSET") {
        SendCommand("QUIT", "");
    } else if (state_ == "QUIT") {
        transport_.Close();
        finish();
    }
}

void SmtpEngine::authenticate(const std::string& line) {
    if (auth_ == 1) {
        // The challenge follows the reply code and its space, e.g. "334 "; a missing or
        // undecodable challenge is treated as empty.
        const std::string challenge = base64Decode(line.size() > 4 ? std::string_view(line).substr(4) : "").value_or("");
        SendCommand("AUTHDATA", cramMd5Response(systemBytes(user_), systemBytes(pass_), challenge));
    } else if (auth_ == 2) {
        SendCommand("AUTHDATA0", base64Encode(systemBytes(user_)));
    } else {
        // PLAIN: a NUL, the user, a NUL and the password, all base64-encoded together.
        SendCommand("AUTHDATA", base64Encode(std::string(1, '\0') + systemBytes(user_) + '\0' + systemBytes(pass_)));
    }
}

void SmtpEngine::sendMailFrom() {
    // Addresses are cleaned just before MAIL FROM, on both the authenticated path and the plain
    // one.
    for (auto& address : addresses_) address = cleanAddress(address);
    SendCommand("MAIL", "FROM:<" + addresses_[0] + ">");
}

void SmtpEngine::SendCommand(const std::string& name, const std::string& argument) {
    // The server's next reply is handled according to this name, so state_ must be set before
    // anything is sent.
    state_ = name;
    if (name.rfind("AUTHDATA", 0) == 0) {
        events_.Trace(name == "AUTHDATA1" ? ">>Send AuthData Pass=***" : ">>Send AuthData User=" + user_);
        SendText(argument + "\r\n");
    } else if (name == "TRANSDATA") {
        events_.Trace(">>Sending Data ...");
        stuffer_.startMessage();
        // The stuffer starts afresh for each message; the rest of the body arrives through OnSent.
        SendText("X-PELTRAX: " + std::string(kProductText) + "\r\n" + messageData_);
    } else {
        events_.Trace(">>" + name + " " + argument);
        SendText(argument.empty() ? name + "\r\n" : name + " " + argument + "\r\n");
    }
}

void SmtpEngine::SendText(std::string_view text) {
    // Once past the headers, every piece goes through textEncoder_, which keeps its state across
    // pieces until a reset.
    if (!headerPhase_) return SendRaw(textEncoder_.encodePiece(text));
    const std::string seen = headerTail_ + std::string(text);
    const std::size_t blank = seen.find("\r\n\r\n");
    if (blank == std::string::npos) {
        // The last three characters are kept so that a blank line split across calls is still
        // found. Example: after "x\r\n" the tail is "x\r\n"; the next text "\r\nbody" gives seen
        // "x\r\n\r\nbody", blank 1, split 1 + 4 - 3 = 2, so "\r\n" goes as header text and "body"
        // as body.
        headerTail_ = seen.substr(seen.size() - std::min<std::size_t>(3, seen.size()));
        return SendRaw(encodeHeaderText(text));
    }
    const std::size_t split = blank + 4 - headerTail_.size();
    headerPhase_ = false;
    SendRaw(encodeHeaderText(text.substr(0, split)) + textEncoder_.encodePiece(text.substr(split)));
}

void SmtpEngine::SendRaw(std::string bytes) {
    // Stuffing covers everything sent in the data phase; the callers clear dataPhase_ before
    // sending the final dot so it is not stuffed.
    if (dataPhase_) bytes = stuffer_.apply(bytes);
    // Data goes straight out only when nothing is queued, which keeps queued bytes ahead of newer
    // ones.
    if (pendingOutput_.empty() && transport_.ReadyToSend()) {
        transport_.SendData(bytes);
    } else {
        pendingOutput_ += bytes;
    }
}

void SmtpEngine::OnSent() {
    if (!running_) return;
    if (!pendingOutput_.empty() && transport_.ReadyToSend()) {
        const std::string pending = std::move(pendingOutput_);
        // A moved-from string's contents are not guaranteed, so it is cleared explicitly.
        pendingOutput_.clear();
        transport_.SendData(pending);
    }
    // Each OnSent during the data phase pulls one more piece from the host.
    if (!dataPhase_) return;
    try {
        if (mimeMultipart_.empty()) sendPlainPiece();
        else sendMultipartPiece();
    } catch (const NumberedError& error) {
        // A bad part description: the server gets no final dot and drops the message.
        events_.Trace(">>" + error.source() + ": " + error.description());
        fail(static_cast<std::int32_t>(error.number()), error.description());
    }
}

void SmtpEngine::sendPlainPiece() {
    std::string data;
    events_.MoreData(++moreDataCounter_, data);
    // The host may have ended the transfer or the data phase from inside MoreData.
    if (!running_ || !dataPhase_) return;
    if (!data.empty()) {
        events_.Trace(">>Sending More Data ...");
        return SendText(data);
    }
    events_.Trace(">>Sending Dot(EOF) ...");
    // Cleared before the final dot is sent so that SendRaw leaves it unstuffed.
    dataPhase_ = false;
    SendText("\r\n.\r\n");
}

void SmtpEngine::sendMultipartPiece() {
    const std::uint64_t transfer = transfer_;
    // A part's body goes on until MimeBody hands back empty data; only then is the next part's
    // head asked for.
    if (partBody_ && sendPartBody()) return;
    if (transfer != transfer_ || !running_) return;
    while (true) {
        MimePartDescription part;
        part_ = static_cast<std::int16_t>(multiPart_->NextPart());
        events_.MimeHead(depth_, part_, part);
        if (transfer != transfer_ || !running_) return;
        // An empty ContentType closes the current level with its closing boundary; closing level 1
        // sends the whole pending head, then the final dot.
        if (part.ContentType.empty()) {
            partHead_ += "\r\n--" + multiPart_->Boundary + "--\r\n";
            --depth_;
            if (depth_ <= 0) {
                events_.Trace(">>Sending Dot(EOF) ...");
                sendHeadText();
                dataPhase_ = false;
                SendRaw(".\r\n");
                return;
            }
            // Back to the enclosing level, whose next part is asked for on the next turn of the
            // loop.
            multiPart_ = enclosing_.pop();
            continue;
        }
        // A nested multipart: the current level's boundary line, then a new level whose boundary
        // is named after depth_ + 1 and this part's number, e.g. depth 2, part 3 under the top
        // level.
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
        // A leaf part: its head is sent now and its body is pulled on the following OnSent calls.
        openPart(part);
        return sendHeadText();
    }
}

// Sends the next piece of the current part; false when the part has ended.
bool SmtpEngine::sendPartBody() {
    std::string data;
    events_.MimeBody(depth_, part_, data);
    // True makes the caller stop, since the transfer ended during the event.
    if (!running_ || !dataPhase_) return true;
    if (data.empty()) {
        partBody_ = false;
        textEncoder_.reset();
        return false;
    }
    // Data with format 'U' is passed through the text encoder; anything else is sent as its raw
    // bytes, then either is transfer-encoded.
    std::string bytes = std::toupper(static_cast<unsigned char>(partFormat_[0])) == 'U' ? textEncoder_.encodePiece(data) : data;
    if (partEncoding_ == "quoted-printable") bytes = quotedPrintableEncode(bytes);
    else if (partEncoding_ == "base64") bytes = base64Lines(bytes);
    SendRaw(std::move(bytes));
    return true;
}

void SmtpEngine::openPart(MimePartDescription& part) {
    const char format = part.OriginalDataFormat.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(part.OriginalDataFormat[0])));
    // The thrown errors reach OnSent's handler, which fails the transfer.
    if (format != 'U' && format != 'B') throw NumberedError(380, "PELTRAX.SMTP.SENT", "INVALID DataFormat");
    const std::string& encoding = part.TramsferEncoding;
    if (!encoding.empty() && encoding != "7bit" && encoding != "8bit" && encoding != "quoted-printable" &&
        encoding != "base64" && encoding != "binary")
        throw NumberedError(380, "PELTRAX.SMTP.SENT", "INVALID ENCODE-TYPE:" + encoding);
    partFormat_ = part.OriginalDataFormat;
    partEncoding_ = encoding;
    partHead_ += "\r\n--" + multiPart_->Boundary + "\r\nContent-Type: " + part.ContentType;
    if (!part.ContentCharset.empty()) partHead_ += ";\r\n\tcharset=" + part.ContentCharset;
    if (!part.ContentName.empty()) partHead_ += ";\r\n\tname=\"" + part.ContentName + "\"";
    partHead_ += "\r\n";
    if (!encoding.empty()) partHead_ += "Content-Transfer-Encoding: " + encoding + "\r\n";
    if (!part.AdditionalHeader.empty()) partHead_ += part.AdditionalHeader + "\r\n";
    partHead_ += "\r\n";
    // The next OnSent goes to sendPartBody; the encoder starts afresh for this part.
    partBody_ = true;
    textEncoder_.reset();
}

void SmtpEngine::sendHeadText() {
    // Part heads go through the header encoder, not textEncoder_, which belongs to the part
    // bodies.
    std::string head = encodeHeaderText(partHead_);
    partHead_.clear();
    SendRaw(std::move(head));
}

void SmtpEngine::fail(std::int32_t code, const std::string& text) {
    errorCode_ = code;
    errorText_ = text;
    transport_.Close();
    finish();
}

void SmtpEngine::OnClosed() {
    if (!running_) return;
    // Closed before the server took QUIT: the message may not have been accepted.
    if (errorCode_ == 0 && state_ != "QUIT") {
        errorCode_ = -1;
        errorText_ = "CONNECTION CLOSED BY SERVER (" + state_ + ")";
    }
    transport_.Close();
    finish();
}

void SmtpEngine::OnError(std::int32_t number, const std::string& description) {
    if (!running_) return;
    fail(number, description);
}

void SmtpEngine::finish() {
    // Keeps Done to one call per transfer, whichever of the callbacks ends it first.
    if (!running_) return;
    running_ = false;
    dataPhase_ = false;
    partBody_ = false;
    events_.StatusText(errorCode_ != 0 ? "DONE(FAIL)" : "DONE(COMPLETE)");
    events_.Done(errorCode_, errorText_);
}

}  // namespace tolvar::mail
