/*
 * FakeTransport stands in for SmtpTransport. It keeps the connection arguments, appends every send
 * to one string, and counts closes and TLS starts. Flags make it refuse to connect, report that it
 * is not ready to send, or refuse TLS. RecordingHost stands in for SmtpEvents. It counts Done
 * calls, keeps the last code and message, and collects traces and status lines. It also feeds the
 * engine the message pieces and MIME parts that a test queues before the run.
 */
#pragma once
// A transport that records what the engine sends and a host that records
// what the engine reports, for driving the engine without a socket.
#include <deque>
#include <string>
#include <vector>

#include "mail/core/smtp_engine.h"
#include "platform/numbered_error.h"

namespace tolvar::mail::testing {

struct FakeTransport : SmtpTransport {
    std::string host, port, localPort;
    std::string sent;  // everything the engine sent, in order
    bool ready = true;
    bool connected = false;
    bool failConnect = false;
    int closes = 0;

    void Connect(const std::string& h, const std::string& p, const std::string& l) override {
        // The throw comes before anything is stored, so host, port and connected keep their
        // earlier values.
        if (failConnect) throw NumberedError(10061, "Winsock", "Connection is forcefully rejected");
        host = h;
        port = p;
        localPort = l;
        connected = true;
    }
    bool ReadyToSend() const override { return ready; }
    void SendData(std::string_view bytes) override { sent.append(bytes); }
    void Close() override {
        connected = false;
        ++closes;
    }
    std::string LocalHostName() const override { return "client.local"; }
    bool canTls = true;
    int tlsStarts = 0;
    bool StartTls() override {
        // Only starts that succeed are counted.
        tlsStarts += canTls ? 1 : 0;
        return canTls;
    }
};

struct RecordingHost : SmtpEvents {
    std::vector<std::string> traces, statuses;
    int dones = 0;
    std::int32_t code = 12345;
    std::string message;
    std::deque<std::string> pieces;  // handed out by MoreData
    std::vector<std::int16_t> moreDataIds;

    struct Part {
        MimePartDescription head;
        std::deque<std::string> body;
    };
    std::deque<Part> parts;  // handed out by MimeHead, an empty type closes a level
    Part* current = nullptr;
    std::vector<std::pair<int, int>> headCalls;

    void Done(std::int32_t c, const std::string& m) override {
        ++dones;
        code = c;
        message = m;
    }
    void Trace(const std::string& m) override { traces.push_back(m); }
    // Every call is logged in moreDataIds. Once pieces runs out, data is left as the engine passed
    // it.
    void MoreData(std::int16_t id, std::string& data) override {
        moreDataIds.push_back(id);
        if (!pieces.empty()) {
            data = pieces.front();
            pieces.pop_front();
        }
    }
    // Each call is logged with its depth and part number, even after parts runs out; head is then
    // left unchanged. Each handed-out part moves into partStore, a deque, so current stays valid
    // as later parts are appended.
    void MimeHead(std::int16_t depth, std::int16_t part, MimePartDescription& head) override {
        headCalls.emplace_back(depth, part);
        if (parts.empty()) return;
        partStore.push_back(std::move(parts.front()));
        parts.pop_front();
        current = &partStore.back();
        head = current->head;
    }
    // Body lines come from the part MimeHead last handed out, whatever depth and part are passed.
    // Before the first MimeHead, nothing is given.
    void MimeBody(std::int16_t, std::int16_t, std::string& data) override {
        if (current && !current->body.empty()) {
            data = current->body.front();
            current->body.pop_front();
        }
    }
    void StatusText(const std::string& text) override { statuses.push_back(text); }

    std::deque<Part> partStore;
};

}  // namespace tolvar::mail::testing
