/*
 * Test doubles for the POP engine. PopFakeTransport keeps every byte the engine sends and can
 * script a failed connect or a busy socket. RecordingPopHost turns each PopEvents callback into
 * one log line and answers the in/out flags from per-message sets. Tests feed server replies
 * through the engine's OnReceived, read the sent commands back with takeCommands, and then inspect
 * the host's log, traces, statuses and Done result. The onEvent hook runs inside the engine's
 * callbacks, so a test can call back into the engine, for example Abend, at a chosen event.
 */
#pragma once
// A host that writes every event of the POP engine and the MIME parser down
// as one short line, and answers the in/out arguments as a test sets them.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mail/core/pop_engine.h"
#include "platform/numbered_error.h"

namespace tolvar::mail::testing {

struct PopFakeTransport : PopTransport {
    std::string host, port;
    std::string sent;
    // When false, ReadyToSend reports the transport as busy, so the engine must hold its output
    // until OnSent.
    bool ready = true;
    bool failConnect = false;
    // Counts Close calls; tests expect exactly one after a failure.
    int closes = 0;

    // The third argument is ignored. With failConnect set it throws before host and port are
    // recorded, so both stay empty.
    void Connect(const std::string& h, const std::string& p, const std::string&) override {
        if (failConnect) throw NumberedError(10061, "Winsock", "Connection is forcefully rejected");
        host = h;
        port = p;
    }
    bool ReadyToSend() const override { return ready; }
    // Appends instead of replacing, so several commands sent between takeCommands calls are all
    // kept.
    void SendData(std::string_view bytes) override { sent.append(bytes); }
    void Close() override { ++closes; }
    std::vector<std::string> tlsStarts;  // host and CA file of each StartTls
    void StartTls(const std::string& h, const std::string& caFile) override { tlsStarts.push_back(h + "|" + caFile); }
    // What was sent since the last call, one command per line without CR LF.
    std::vector<std::string> takeCommands() {
        // Splits on CR LF; any bytes after the last CR LF are not returned and are lost when sent
        // is cleared.
        std::vector<std::string> commands;
        for (std::size_t at = 0, end; (end = sent.find("\r\n", at)) != std::string::npos; at = end + 2)
            commands.push_back(sent.substr(at, end - at));
        sent.clear();
        return commands;
    }
};

struct RecordingPopHost : PopEvents {
    std::vector<std::string> log;  // every event but Trace and the status text
    std::vector<std::string> traces, statuses;
    // Counts Done calls; a finished session is expected to make exactly one.
    int dones = 0;
    // Stays 12345 until Done runs, so a test can tell a missing Done apart from a code of 0 or -1.
    std::int32_t code = 12345;
    std::string message;

    // Answers, by message number.
    std::set<int> cancelUidl, cancelTop, cancelRetr, keep, deleteAtUidl, deleteAtTop;
    // False by default, so MimeDataFirst answers that the part is text.
    bool binary = false;  // answer IsText false
    std::function<void(const std::string&)> onEvent;  // sees each logged line

    // The line is logged before onEvent sees it, so a callback that reads the log finds its own
    // event already there.
    void note(std::string line) {
        log.push_back(line);
        if (onEvent) onEvent(line);
    }
    // Turns the int16 and int32 numbers into decimal text.
    static std::string n(long v) { return std::to_string(v); }

    void Done(std::int32_t c, const std::string& m) override {
        ++dones;
        code = c;
        message = m;
    }
    void Trace(const std::string& m) override { traces.push_back(m); }
    void StatusText(const std::string& text) override { statuses.push_back(text); }
    void Stat(std::int16_t many, std::int32_t much) override { note("Stat " + n(many) + " " + n(much)); }
    void UidlFirst(std::int16_t id, bool& cancel) override {
        note("UidlFirst " + n(id));
        // The std::set count, 0 or 1, becomes the bool answer; a number not in the set answers
        // false.
        cancel = cancelUidl.count(id);
    }
    void UidlDone(std::int16_t id, const std::string& uidl, bool& remove) override {
        note("UidlDone " + n(id) + " " + uidl);
        remove = deleteAtUidl.count(id);
    }
    void TopFirst(std::int16_t id, bool& cancel) override {
        note("TopFirst " + n(id));
        cancel = cancelTop.count(id);
    }
    void TopNext(std::int16_t id, const std::string& data) override { note("TopNext " + n(id) + " " + data); }
    void TopDone(std::int16_t id, bool& remove) override {
        note("TopDone " + n(id));
        remove = deleteAtTop.count(id);
    }
    void RetrFirst(std::int16_t id, std::int32_t much, bool& cancel) override {
        note("RetrFirst " + n(id) + " " + n(much));
        cancel = cancelRetr.count(id);
    }
    void RetrNext(std::int16_t id, const std::string& data) override { note("RetrNext " + n(id) + " " + data); }
    void RetrDone(std::int16_t id, bool& cancelDelete) override {
        note("RetrDone " + n(id));
        cancelDelete = keep.count(id);
    }
    void MailHeadFirst(std::int16_t id) override { note("MailHeadFirst " + n(id)); }
    void MailHeadNext(std::int16_t id, const std::string& name, const std::string& value) override {
        note("MailHeadNext " + n(id) + " " + name + ": " + value);
    }
    void MailHeadDone(std::int16_t id) override { note("MailHeadDone " + n(id)); }
    void MimeHeadFirst(std::int16_t id, std::int32_t part) override { note("MimeHeadFirst " + n(id) + " " + n(part)); }
    void MimeHeadNext(std::int16_t id, std::int32_t part, const std::string& name, const std::string& value) override {
        note("MimeHeadNext " + n(id) + " " + n(part) + " " + name + ": " + value);
    }
    void MimeHeadDone(std::int16_t id, std::int32_t part) override { note("MimeHeadDone " + n(id) + " " + n(part)); }
    void MultiPartOpen(std::int16_t id, std::int32_t parent, const std::string& type, const std::string& name,
                       const std::string& charset, const std::string& encoding, std::string& tag) override {
        // opened counts over the whole session, so the tags run tag1, tag2 and so on across
        // messages. MultiPartClose therefore shows which open it ends, and message 2's single
        // level is tag2.
        tag = "tag" + n(++opened);
        note("MultiPartOpen " + n(id) + " " + n(parent) + " " + type + "|" + name + "|" + charset + "|" + encoding);
    }
    void MultiPartClose(std::int16_t id, const std::string& tag) override { note("MultiPartClose " + n(id) + " " + tag); }
    void MimeDataFirst(std::int16_t id, std::int32_t part, const std::string& type, const std::string& name,
                       const std::string& charset, const std::string& encoding, bool& isText) override {
        note("MimeDataFirst " + n(id) + " " + n(part) + " " + type + "|" + name + "|" + charset + "|" + encoding + " " +
             (isText ? "text" : "?"));
        isText = !binary;
    }
    void MimeDataNext(std::int16_t id, std::int32_t part, const std::string& data) override {
        note("MimeDataNext " + n(id) + " " + n(part) + " [" + data + "]");
    }
    void MimeDataDone(std::int16_t id, std::int32_t part) override { note("MimeDataDone " + n(id) + " " + n(part)); }

    // The logged lines that begin with `prefix`.
    std::vector<std::string> only(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const auto& line : log)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

    int opened = 0;
};

}  // namespace tolvar::mail::testing
