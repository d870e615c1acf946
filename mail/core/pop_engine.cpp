/*
 * Runs a POP3 session as a state machine over a host's transport, reporting through PopEvents.
 * OnReceived splits incoming bytes into lines, and reply dispatches each reply on state_, which
 * SendCommand sets to the command just sent. Messages 1 to the STAT count each go through LIST,
 * UIDL, TOP, RETR and DELE, with host callbacks able to skip steps or ask for deletion; retrieved
 * lines also feed the MIME parser. A refusal after login leads to RSET so that deletions are
 * undone, and finish raises Done only while running_ is set.
 */
#include "mail/core/pop_engine.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "mail/core/digest.h"
#include "platform/codepage.h"
#include "platform/numbered_error.h"

namespace tolvar::mail {
namespace {

// Text goes out as bytes of the system code page.
std::string systemBytes(std::string_view text) { return utf8ToCp932(text, OnInvalid::Replace); }

bool isPositive(std::string_view line) { return line.substr(0, 3) == "+OK"; }

// The number that follows the n-th space of a reply (1-based); 0 when none.
std::int64_t numberAfterSpace(std::string_view line, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = line.find(' ', at);
        if (at == std::string_view::npos) return 0;
        ++at;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), value);
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
    return error == std::errc() ? value : 0;
}

// Clamps to 0..INT32_MAX so a negative or huge server number cannot wrap.
std::int32_t clampTo32(std::int64_t value) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(value, 0), std::numeric_limits<std::int32_t>::max()));
}

std::string trimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace

const char* popStateName(PopState state) {
    static constexpr const char* kNames[] = {"INIT", "USER", "PASS", "APOP",      "STAT", "LIST", "UIDL", "TOP",
                                             "TOP_NEXT", "RETR", "RETR_NEXT", "DELE", "RSET", "QUIT", "NOOP", "STLS"};
    // Indexed by the enumerator's value, so this list must follow PopState's order; the names are
    // also the verbs SendCommand sends.
    return kNames[static_cast<int>(state)];
}

// The stamp runs from the first "<" to the first ">" inclusive and must hold at least one
// character; the result is the lower-case hex MD5 of stamp then password as code-page bytes, or
// empty when a check fails.
std::string apopDigest(std::string_view greeting, std::string_view password) {
    const std::size_t open = greeting.find('<'), close = greeting.find('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return {};
    const std::string_view stamp = greeting.substr(open, close - open + 1);
    // A message id holds no white space, control character or second "<".
    const auto malformed = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '<'; };
    if (std::any_of(stamp.begin() + 1, stamp.end() - 1, malformed)) return {};
    return lowerHex(md5Digest(systemBytes(stamp) + systemBytes(password)));
}

PopEngine::PopEngine(PopTransport& transport, PopEvents& events) : transport_(transport), events_(events), parser_(events) {}

// transfer_ is bumped so OnReceived can tell whether a line's handler ended this transfer or
// started another.
void PopEngine::pop(const std::string& xserv, const std::string& xuser, const std::string& xpass, std::int16_t xlines) {
    if (running_) throw NumberedError(error_number::InvalidProcedureCall, "PELTRAX.pop.pop", "A transfer is already running");
    ++transfer_;
    state_ = PopState::INIT;
    errorCode_ = 0;
    errorText_.clear();
    abort_ = AbortRequest::None;
    receiveBuffer_.clear();
    pendingOutput_.clear();
    server_ = xserv;
    greeting_.clear();
    user_ = xuser;
    pass_ = xpass;
    lines_ = xlines;
    count_ = 0;
    mailboxSize_ = 0;
    current_ = 0;
    currentSize_ = 0;
    uidl_.clear();
    running_ = true;
    events_.StatusText("CONNECTING TO " + xserv);
    try {
        transport_.Connect(xserv, port_, "0");
        // Implicit TLS starts right after connecting, before the greeting; STLS waits for the
        // greeting.
        if (tls_ == PopTls::Implicit) transport_.StartTls(xserv, caFile_);
    } catch (const NumberedError& error) {
        // running_ is cleared first, so Done is raised here directly and finish will not raise it
        // again.
        running_ = false;
        events_.StatusText("Connect Error(" + std::to_string(error.number()) + ")" + error.description());
        events_.Done(static_cast<std::int32_t>(error.number()), error.description());
    }
}

// Only a flag: it takes effect at the next LIST reply or at endWalk, so a message under way is
// finished first.
void PopEngine::Abend(bool CancelDelete) { abort_ = CancelDelete ? AbortRequest::StopAndUndo : AbortRequest::Stop; }

void PopEngine::OnReceived(std::string_view bytes) {
    if (!running_) return;
    const std::uint64_t transfer = transfer_;
    events_.StatusText("PROCESSING");
    receiveBuffer_.append(bytes);
    // Draining stops once this transfer has ended or another has started, so leftover lines reach
    // no other session.
    receiveBuffer_.drain([&](std::string_view line) {
        handleLine(line);
        return transfer == transfer_ && running_;
    });
    if (transfer != transfer_ || !running_) return;
    // What stays pending is a line still without its end; past the limit the transfer fails.
    if (receiveBuffer_.pending() > kMaxLineBytes)
        fail(-1, "The server sent a line longer than " + std::to_string(kMaxLineBytes) + " bytes (" + popStateName(state_) + ")");
}

void PopEngine::handleLine(std::string_view bytes) {
    const auto text = [this](std::string_view raw) { return decodeEveryLine_ ? decodeHeaderText(raw) : Any2Unicode(raw); };
    if (state_ == PopState::TOP_NEXT || state_ == PopState::RETR_NEXT) {
        // A lone "." ends the data; otherwise a leading dot is the server's byte-stuffing, so
        // "..x" becomes ".x".
        if (bytes == ".") return state_ == PopState::TOP_NEXT ? topDone() : endMessage();
        if (!bytes.empty() && bytes.front() == '.') bytes.remove_prefix(1);
        if (state_ == PopState::TOP_NEXT) return events_.TopNext(current_, text(bytes));
        events_.RetrNext(current_, text(bytes));
        // Only the parser's first error is recorded.
        const bool failedBefore = !parser_.error().empty();
        parser_.line(bytes);
        // The rest of the message still has to be read up to its final dot.
        if (!failedBefore && !parser_.error().empty()) record(parser_.error());
        return;
    }
    const std::string line = text(bytes);
    events_.Trace(line);
    reply(line);
}

void PopEngine::record(const std::string& line) {
    errorCode_ = -1;
    errorText_ = line;
}

// A refusal after login: the deletions of this transfer are undone.
void PopEngine::negative(const std::string& line) {
    record(line);
    // A positive RSET is followed by QUIT; a negative one closes the connection without it.
    SendCommand(PopState::RSET, "");
}

void PopEngine::login() {
    if (apop_) return SendCommand(PopState::APOP, user_ + " " + apopDigest(greeting_, pass_));
    SendCommand(PopState::USER, user_);
}

// Closes without QUIT; no DELE has been sent before login succeeds.
void PopEngine::loginFailed(const std::string& line) {
    record(line);
    state_ = PopState::QUIT;
    transport_.Close();
    finish();
}

void PopEngine::reply(const std::string& line) {
    const bool positive = isPositive(line);
    switch (state_) {
        case PopState::INIT:
            if (!positive) return loginFailed(line);
            greeting_ = line;
            // An empty digest would only be refused; nothing goes out, not even STLS.
            if (apop_ && apopDigest(greeting_, pass_).empty())
                return loginFailed("The server's greeting holds no APOP timestamp: " + line);
            if (tls_ == PopTls::StartTls) return SendCommand(PopState::STLS, "");
            return login();
        case PopState::STLS:
            // Credentials never go out in plain text when TLS was asked for.
            if (!positive) {
                record("The server refused STLS: " + line);
                return SendCommand(PopState::QUIT, "");
            }
            transport_.StartTls(server_, caFile_);
            return login();
        case PopState::USER:
            if (!positive) return loginFailed(line);
            return SendCommand(PopState::PASS, pass_);
        case PopState::PASS:
        case PopState::APOP:
            if (!positive) return loginFailed(line);
            return SendCommand(PopState::STAT, "");
        case PopState::STAT: {
            if (!positive) return negative(line);
            // "+OK 2 320" sets count 2 and size 320, and the walk starts with LIST 1; the count is
            // capped at kMaxMessages.
            count_ = static_cast<std::int16_t>(std::min<std::int64_t>(std::max<std::int64_t>(numberAfterSpace(line, 1), 0), kMaxMessages));
            mailboxSize_ = clampTo32(numberAfterSpace(line, 2));
            events_.Stat(count_, mailboxSize_);
            if (count_ == 0) return endWalk();
            current_ = 1;
            return SendCommand(PopState::LIST, "1");
        }
        case PopState::LIST:
            if (!positive) return negative(line);
            // Stop sends QUIT, committing the deletions so far; StopAndUndo sends RSET first.
            if (abort_ == AbortRequest::Stop) return SendCommand(PopState::QUIT, "");
            if (abort_ == AbortRequest::StopAndUndo) return SendCommand(PopState::RSET, "");
            currentSize_ = clampTo32(numberAfterSpace(line, 2));
            return messageSteps();
        case PopState::UIDL: {
            uidl_.clear();
            if (positive) {
                // "+OK n uid": the text after the message number.
                const std::size_t number = line.find_first_not_of(' ', 3);
                const std::size_t after = number == std::string::npos ? number : line.find(' ', number);
                if (after != std::string::npos) uidl_ = trimSpaces(std::string_view(line).substr(after));
            }
            bool remove = false;
            events_.UidlDone(current_, uidl_, remove);
            if (remove) return SendCommand(PopState::DELE, std::to_string(current_));
            return topStep();
        }
        case PopState::TOP:
            if (positive) {
                state_ = PopState::TOP_NEXT;
                return;
            }
            // A refused TOP still reaches TopDone, so the host can still delete or go on to RETR.
            uidl_.clear();
            return topDone();
        case PopState::RETR:
            if (!positive) return negative(line);
            state_ = PopState::RETR_NEXT;
            return;
        case PopState::DELE:
            if (!positive) return negative(line);
            return nextMessage();
        case PopState::RSET:
            if (positive) return SendCommand(PopState::QUIT, "");
            // QUIT would commit the deletions RSET was to undo; a session
            // that ends without it commits none (RFC 1939).
            if (errorCode_ == 0) record(line);
            state_ = PopState::QUIT;
            transport_.Close();
            return finish();
        case PopState::QUIT:
            // QUIT's answer ends the session either way; an error recorded earlier is kept over
            // this one.
            if (!positive && errorCode_ == 0) record("The server refused QUIT; deletions may not have been made: " + line);
            transport_.Close();
            return finish();
        case PopState::TOP_NEXT:
        case PopState::RETR_NEXT:
        case PopState::NOOP:
            return;
    }
}

// Cancelling skips only that step; a removal asked in UidlDone or TopDone goes straight to DELE,
// skipping the later steps.
void PopEngine::messageSteps() {
    bool cancel = false;
    events_.UidlFirst(current_, cancel);
    if (!cancel) return SendCommand(PopState::UIDL, std::to_string(current_));
    topStep();
}

void PopEngine::topStep() {
    bool cancel = false;
    events_.TopFirst(current_, cancel);
    if (!cancel) return SendCommand(PopState::TOP, std::to_string(current_) + " " + std::to_string(lines_));
    retrStep();
}

void PopEngine::topDone() {
    bool remove = false;
    events_.TopDone(current_, remove);
    if (remove) return SendCommand(PopState::DELE, std::to_string(current_));
    retrStep();
}

void PopEngine::retrStep() {
    bool cancel = false;
    events_.RetrFirst(current_, currentSize_, cancel);
    if (cancel) return nextMessage();
    // Started before RETR goes out so the first data line begins a fresh message.
    parser_.start(current_, decodeEveryLine_);
    SendCommand(PopState::RETR, std::to_string(current_));
}

void PopEngine::nextMessage() {
    // After the last message the walk ends rather than sending LIST past the count.
    if (current_ >= count_) return endWalk();
    ++current_;
    SendCommand(PopState::LIST, std::to_string(current_));
}

// After the last message QUIT commits the deletions, unless the host asked
// for them to be undone on the way.
void PopEngine::endWalk() {
    SendCommand(abort_ == AbortRequest::StopAndUndo ? PopState::RSET : PopState::QUIT, "");
}

void PopEngine::endMessage() {
    // Runs before the error check so that a failure in the last part is caught too.
    parser_.endContent();
    if (!parser_.error().empty()) {
        // A message the parser gave up on is kept, and so is every other.
        if (errorCode_ == 0) record(parser_.error());
        parser_.closeOpenLevels();
        // RetrDone is not raised; RSET undoes this transfer's deletions and a positive answer
        // leads on to QUIT.
        return SendCommand(PopState::RSET, "");
    }
    bool cancelDelete = false;
    events_.RetrDone(current_, cancelDelete);
    // On success RetrDone comes before the open multipart levels are closed.
    parser_.closeOpenLevels();
    if (cancelDelete) return nextMessage();
    SendCommand(PopState::DELE, std::to_string(current_));
}

void PopEngine::SendCommand(PopState command, const std::string& argument) {
    // Set before sending so the reply is dispatched to this command.
    state_ = command;
    const std::string name = popStateName(command);
    events_.Trace(">>" + name + " " + (command == PopState::PASS ? std::string("***") : argument));
    std::string bytes = systemBytes(argument.empty() ? name : name + " " + argument);
    bytes += "\r\n";
    // While the transport cannot take bytes they are queued for OnSent.
    if (transport_.ReadyToSend()) transport_.SendData(bytes);
    else pendingOutput_ += bytes;
}

void PopEngine::OnSent() {
    if (!running_ || pendingOutput_.empty() || !transport_.ReadyToSend()) return;
    const std::string pending = std::move(pendingOutput_);
    // Cleared because a moved-from string's contents are unspecified.
    pendingOutput_.clear();
    transport_.SendData(pending);
}

void PopEngine::OnClosed() {
    if (!running_) return;
    // Closed before QUIT was answered: the server has committed nothing.
    if (errorCode_ == 0 && state_ != PopState::QUIT) {
        errorCode_ = -1;
        errorText_ = std::string("CONNECTION CLOSED BY SERVER (") + popStateName(state_) + ")";
    }
    transport_.Close();
    finish();
}

void PopEngine::OnError(std::int32_t number, const std::string& description) {
    if (!running_) return;
    fail(number, description);
}

void PopEngine::fail(std::int32_t code, const std::string& text) {
    // Unlike record, this overwrites any error recorded earlier.
    errorCode_ = code;
    errorText_ = text;
    transport_.Close();
    finish();
}

void PopEngine::finish() {
    if (!running_) return;
    // Cleared before the events so a Done handler can call pop without its running check throwing.
    running_ = false;
    events_.StatusText(errorCode_ != 0 ? "DONE(FAIL)" : "DONE(COMPLETE)");
    events_.Done(errorCode_, errorText_);
}

}  // namespace tolvar::mail
