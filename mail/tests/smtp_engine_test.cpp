/*
 * Drives SmtpEngine with a FakeTransport and a RecordingHost and no network. Tests feed server
 * replies through OnReceived, release queued output with OnSent, and read exactly what went out
 * from the transport's sent buffer. Conversation bundles the three with a fixed clock so Date
 * fields are predictable, and adds helpers that answer every step positively. The host side
 * answers more-data and MIME requests from scripted queues, and records traces, statuses and Done.
 * The cases check command order, dot-stuffing, header encoding, each auth mechanism, where
 * addresses come from, how failures end, STARTTLS, multipart layout and property checks.
 */
#include <gtest/gtest.h>

#include <regex>

#include "mail/core/iso2022jp.h"
#include "mail/core/mime_encoding.h"
#include "mail/core/outgoing_message.h"
#include "mail/core/smtp_engine.h"
#include "mail/tests/engine_fakes.h"

namespace tolvar::mail {
namespace {

using testing::FakeTransport;
using testing::RecordingHost;

const std::string kProductLine = std::string("X-PELTRAX: ") + kProductText + "\r\n";
constexpr std::time_t kNow = 1796000000;

// The fields the engine adds to a header that has none of them.
std::string added(const std::string& charset = "ISO-2022-JP", const std::string& encoding = "7bit") {
    return dateField(kNow) + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + charset +
           "\r\nContent-Transfer-Encoding: " + encoding + "\r\n";
}

// Only for texts the converter accepts; the expected bytes are built the same way the engine
// encodes.
std::string iso(const std::string& text) { return toIso2022Jp(text).value(); }

bool endsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Conversation {
    FakeTransport transport;
    RecordingHost host;
    // Declared after transport and host, so both exist before the engine is built over them.
    SmtpEngine engine{transport, host};
    // Offset into transport.sent up to which take has already returned output.
    std::size_t seen = 0;

    Conversation() {
        engine.setClock([] { return kNow; });
    }

    // Returns only bytes written since the previous call. For example, after "HELO
    // client.local\r\n" it returns those 19 bytes once, then "".
    std::string take() {
        std::string fresh = transport.sent.substr(seen);
        seen = transport.sent.size();
        return fresh;
    }
    // Adds the final CRLF. Multi-line replies are passed with their inner CRLFs already in place.
    void reply(const std::string& lines) { engine.OnReceived(lines + "\r\n"); }
    // Sent events until the final dot; returns what went out after DATA.
    std::string pumpMessage() {
        std::string data;
        for (int i = 0; i < 1000 && engine.running(); ++i) {
            data += take();
            if (endsWith(data, "\r\n.\r\n")) break;
            engine.OnSent();
        }
        return data;
    }
    // Greeting to the reply to DATA, each step answered positively.
    void upToData() {
        reply("220 mx ready");
        while (engine.running()) {
            const std::string command = take();
            if (command == "DATA\r\n") return reply("354 go ahead");
            ASSERT_FALSE(command.empty());
            reply("250 ok");
        }
    }
    std::string sendWhole() {
        upToData();
        std::string data = pumpMessage();
        reply("250 queued");
        EXPECT_EQ(take(), "QUIT\r\n");
        reply("221 bye");
        return data;
    }
    // Needs an exact whole trace line, not a substring.
    bool traced(const std::string& line) const {
        return std::find(host.traces.begin(), host.traces.end(), line) != host.traces.end();
    }
};

TEST(SmtpEngine, PlainMessageWithHeloAndDotsAcrossPieces) {
    Conversation c;
    // ".cut" starts a line (after "y\r\n") and is doubled. ".b" follows "a" mid-line and stays
    // single, giving "a.b".
    c.host.pieces = {".piece\r\nx", "y\r\n.cut", "\r\na", ".b\r\n"};
    c.engine.smtp("mx.example", "Subject: hi\r\n\r\n.first\r\nbody\r\n", "s@x", std::string("r@y"));
    EXPECT_EQ(c.transport.host, "mx.example");
    EXPECT_EQ(c.transport.port, "25");
    // Without a port setting the engine uses 25 and asks for local port "0".
    EXPECT_EQ(c.transport.localPort, "0");
    c.reply("220 mx ready");
    // HELO is used when no auth is set; with auth the engine opens with EHLO.
    EXPECT_EQ(c.take(), "HELO client.local\r\n");
    c.reply("250 hello");
    EXPECT_EQ(c.take(), "MAIL FROM:<s@x>\r\n");
    c.reply("250 ok");
    EXPECT_EQ(c.take(), "RCPT TO:<r@y>\r\n");
    c.reply("250 ok");
    EXPECT_EQ(c.take(), "DATA\r\n");
    c.reply("354 go ahead");
    EXPECT_EQ(c.pumpMessage(), kProductLine + "Subject: hi\r\n" + added() + "\r\n..first\r\nbody\r\n..piece\r\nxy\r\n..cut\r\na.b\r\n.\r\n");
    // Four pieces were handed out. The fifth call found the queue empty and the body ended.
    EXPECT_EQ(c.host.moreDataIds, (std::vector<std::int16_t>{1, 2, 3, 4, 5}));
    c.reply("250 queued");
    EXPECT_EQ(c.take(), "QUIT\r\n");
    c.reply("221 bye");
    EXPECT_EQ(c.host.dones, 1);
    EXPECT_EQ(c.host.code, 0);
    EXPECT_EQ(c.host.message, "");
    EXPECT_EQ(c.transport.closes, 1);
    EXPECT_EQ(c.host.statuses.front(), "CONNECTING TO mx.example");
    EXPECT_EQ(c.host.statuses.back(), "DONE(COMPLETE)");
    for (const char* line : {">>HELO client.local", ">>DATA ", ">>QUIT ", "220 mx ready", ">>Sending Data ...",
                             ">>Sending More Data ...", ">>Sending Dot(EOF) ..."})
        EXPECT_TRUE(c.traced(line)) << line;
}

TEST(SmtpEngine, JapaneseHeaderBecomesEncodedWordsAndTextIso2022Jp) {
    Conversation c;
    c.engine.smtp("mx", "Subject: 日本語の件名\r\n\r\n本文です\r\n", "s@x", std::string("r@y"));
    const std::string data = c.sendWhole();
    // The whole subject becomes one base64 encoded word over its ISO-2022-JP bytes.
    const std::string subject = "Subject: =?ISO-2022-JP?B?" + base64Encode(iso("日本語の件名")) + "?=\r\n";
    EXPECT_EQ(data, kProductLine + subject + added() + "\r\n" + iso("本文です\r\n") + ".\r\n");
}

RecordingHost::Part part(std::string type, std::string format, std::string encoding, std::deque<std::string> body,
                         std::string name = "", std::string charset = "") {
    RecordingHost::Part p;
    p.head.ContentType = std::move(type);
    p.head.OriginalDataFormat = std::move(format);
    p.head.TramsferEncoding = std::move(encoding);
    p.head.ContentName = std::move(name);
    p.head.ContentCharset = std::move(charset);
    p.body = std::move(body);
    return p;
}

// An empty part ends the current multipart level.
RecordingHost::Part endOfLevel() { return {}; }

struct AuthCase {
    std::int32_t auth;
    std::vector<std::pair<std::string, std::string>> exchange;  // server line, then what the client must answer
};

TEST(SmtpEngine, AuthenticatesWithEachMechanismAndNeverTracesThePassword) {
    const std::string pass = "tanstaaftanstaaf";
    // The CRAM-MD5 answer is fixed for this challenge and password; changing either breaks the
    // case.
    const std::vector<AuthCase> cases = {
        {1, {{"250 ok", "AUTH CRAM-MD5\r\n"},
             {"334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
              "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n"}}},
        {2, {{"250 ok", "AUTH LOGIN\r\n"},
             {"334 VXNlcm5hbWU6", base64Encode("tim") + "\r\n"},
             {"334 UGFzc3dvcmQ6", base64Encode(pass) + "\r\n"}}},
        {3, {{"250 ok", "AUTH PLAIN\r\n"}, {"334 ", base64Encode(std::string("\0tim\0", 5) + pass) + "\r\n"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.auth);
        Conversation c;
        c.engine.setAuth(test.auth);
        c.engine.setUser("tim");
        c.engine.setPass(pass);
        c.engine.smtp("mx", "Subject: x\r\n\r\nx", "s@x", std::string("r@y"));
        c.reply("220 ready");
        EXPECT_EQ(c.take(), "EHLO client.local\r\n");
        // A multi-line reply is acted upon once, at its last line.
        c.reply("250-mx greets you\r\n250-AUTH PLAIN LOGIN CRAM-MD5\r\n250-8BITMIME");
        // All three lines use "250-", so the reply is still open. The "250 ok" of the first
        // exchange step closes it.
        EXPECT_EQ(c.take(), "");
        for (const auto& [server, client] : test.exchange) {
            c.reply(server);
            EXPECT_EQ(c.take(), client);
        }
        c.reply("235 authenticated");
        EXPECT_EQ(c.take(), "MAIL FROM:<s@x>\r\n");
        EXPECT_TRUE(c.traced(test.auth == 2 ? ">>Send AuthData Pass=***" : ">>Send AuthData User=tim"));
        for (const auto& trace : c.host.traces) {
            EXPECT_EQ(trace.find(pass), std::string::npos) << trace;
            // No trace may contain any credential answer without its CRLF; the AUTH command itself
            // is exempt.
            for (const auto& step : test.exchange)
                if (step.second.rfind("AUTH ", 0) != 0 && trace.find(step.second.substr(0, step.second.size() - 2)) != std::string::npos)
                    ADD_FAILURE() << "credentials traced: " << trace;
        }
    }
}

struct RecipientCase {
    const char* name;
    std::string message;
    std::string from;
    Recipients to;
    std::vector<std::string> commands;
};

TEST(SmtpEngine, FindsSenderAndRecipients) {
    // The header has a nested comment in From, a folded Cc and a To: line in the body that must
    // not count.
    const std::string header =
        "From: \"Sender\" <s@x> (the (nested) boss)\r\nTo: a@x, Bob <b@y>\r\nCc: c@z,\r\n\t d@w\r\nBcc: e@v\r\n"
        "Subject: s\r\n\r\nTo: not@header\r\n";
    const std::vector<RecipientCase> cases = {
        {"one string stays one entry", "x", "s@x", std::string("a@x, b@y"), {"MAIL FROM:<s@x>", "RCPT TO:<a@x, b@y>"}},
        {"array entries, blanks skipped", "x", "s@x", std::vector<std::string>{"a@x", "  ", "<b@y>"},
         {"MAIL FROM:<s@x>", "RCPT TO:<a@x>", "RCPT TO:<b@y>"}},
        {"header fields, folded and cleaned", header, "", {},
         {"MAIL FROM:<s@x>", "RCPT TO:<a@x>", "RCPT TO:<b@y>", "RCPT TO:<c@z>", "RCPT TO:<d@w>", "RCPT TO:<e@v>"}},
        {"sender argument overrides From", header, "boss@x", std::string(" "),
         {"MAIL FROM:<boss@x>", "RCPT TO:<a@x>", "RCPT TO:<b@y>", "RCPT TO:<c@z>", "RCPT TO:<d@w>", "RCPT TO:<e@v>"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Conversation c;
        c.engine.smtp("mx", test.message, test.from, test.to);
        c.reply("220 ready");
        c.take();
        std::vector<std::string> commands;
        // Collects commands up to DATA; 20 rounds bound the loop if DATA never comes.
        for (int i = 0; i < 20; ++i) {
            c.reply("250 ok");
            std::string command = c.take();
            if (command == "DATA\r\n") break;
            commands.push_back(command.substr(0, command.size() - 2));
        }
        EXPECT_EQ(commands, test.commands);
    }
    Conversation c;
    c.engine.smtp("mx", header, "", {});
    const std::string data = c.sendWhole();  // e@v got the message, no one sees it did
    EXPECT_EQ(data.find("Bcc"), std::string::npos);
    EXPECT_NE(data.find("\r\nCc: c@z,\r\n\t d@w\r\n"), std::string::npos);
}

// Each refusal happens inside smtp itself: Done has already fired and no connection was made.
TEST(SmtpEngine, RefusesToStartWithoutAddressesOrWithBadSubtype) {
    struct Case {
        std::string message, from;
        Recipients to;
        std::string subtype, expected;
    };
    const std::vector<Case> cases = {
        {"Subject: x\r\n\r\n", "s@x", std::string("   "), "", "NO RECIPIENT ADDRESS"},
        {"To: a@x\r\n\r\n", "", {}, "", "NO FROM ADDRESS"},
        {"x", "s@x", std::string("a@x"), "Mixed", "INVALID MimeMultipartSubType"},
    };
    for (const auto& test : cases) {
        Conversation c;
        c.engine.setMimeMultipart(test.subtype);
        c.engine.smtp("mx", test.message, test.from, test.to);
        EXPECT_EQ(c.host.dones, 1);
        EXPECT_EQ(c.host.code, -1);
        EXPECT_EQ(c.host.message, test.expected);
        EXPECT_EQ(c.host.statuses.back(), test.expected);
        EXPECT_FALSE(c.transport.connected);
        EXPECT_FALSE(c.engine.running());
    }
}

TEST(SmtpEngine, PropertiesRejectBadValuesWithError380) {
    FakeTransport transport;
    RecordingHost host;
    SmtpEngine engine(transport, host);
    EXPECT_EQ(engine.Hostname(), "client.local");
    engine.setAuth(2);
    // A rejected setter throws number 380 with a source and description, and keeps the old value
    // (checked below).
    try {
        engine.setAuth(4);
        FAIL();
    } catch (const NumberedError& e) {
        EXPECT_EQ(e.number(), 380);
        EXPECT_EQ(e.source(), "PELTRAX.smtp.Auth");
        EXPECT_EQ(e.description(), "Invalid Auth Mechanism(0[NO AUTH],1[CRAM-MD5],2[LOGIN],3[PLAIN])");
    }
    EXPECT_EQ(engine.Auth(), 2);
    engine.setMimeMultipart("ALTERNATIVE");
    try {
        engine.setMimeMultipart("related");
        FAIL();
    } catch (const NumberedError& e) {
        EXPECT_EQ(e.number(), 380);
        EXPECT_EQ(e.source(), "PELTRAX.smtp.MimeMultiPart");
        EXPECT_EQ(e.description(), "Invalid MimeSubType");
    }
    EXPECT_EQ(engine.MimeMultipart(), "ALTERNATIVE");
}

// Replies are queued ahead of the commands. The 550 answers the second RCPT, which must lead to
// RSET and then QUIT.
TEST(SmtpEngine, NegativeReplyEndsWithRsetQuitAndTheReplyLine) {
    Conversation c;
    c.engine.smtp("mx", "x", "s@x", std::vector<std::string>{"a@x", "nobody@x"});
    c.reply("220 ready");
    c.reply("250 hello");
    c.reply("250 sender ok");
    c.reply("250 a ok");
    c.take();
    c.reply("550 5.1.1 <nobody@x>: Recipient address rejected");
    EXPECT_EQ(c.take(), "RSET\r\n");
    c.reply("250 reset");
    EXPECT_EQ(c.take(), "QUIT\r\n");
    // Done waits for the server's answer to QUIT.
    EXPECT_EQ(c.host.dones, 0);
    c.reply("221 bye");
    EXPECT_EQ(c.host.dones, 1);
    EXPECT_EQ(c.host.code, -1);
    EXPECT_EQ(c.host.message, "550 5.1.1 <nobody@x>: Recipient address rejected");
    EXPECT_EQ(c.host.statuses.back(), "DONE(FAIL)");
}

TEST(SmtpEngine, EndsOnAnyReplyItsStepDoesNotAllow) {
    struct Case {
        std::int32_t auth;
        std::vector<std::string> replies;  // in turn; the message goes out after a 354
        std::string message;               // what Done reports
    };
    const std::string pass = "tanstaaftanstaaf";
    const std::vector<Case> cases = {
        {0, {"hello"}, "UNEXPECTED REPLY TO INIT: hello"},
        {0, {"220 ready", "junk"}, "UNEXPECTED REPLY TO HELO: junk"},
        {0, {"220 ready", "999 x"}, "UNEXPECTED REPLY TO HELO: 999 x"},
        {0, {"220 ready", "250-mx", "220 mixed codes"}, "UNEXPECTED REPLY TO HELO: 220 mixed codes"},
        {0, {"220 ready", "354 too early"}, "UNEXPECTED REPLY TO HELO: 354 too early"},
        {0, {"220 ready", "250 hi", "251 sender?"}, "UNEXPECTED REPLY TO MAIL: 251 sender?"},
        {0, {"220 ready", "250 hi", "250 ok", "250 ok", "250 ok"}, "UNEXPECTED REPLY TO DATA: 250 ok"},
        {0, {"220 ready", "250 hi", "250 ok", "251 forwarded", "354 go", "354 again"}, "UNEXPECTED REPLY TO TRANSDATA: 354 again"},
        {0, {"220 ready", "250 hi", "250 ok", "250 ok", "354 go", "250 queued", "250 bye?"}, "UNEXPECTED REPLY TO QUIT: 250 bye?"},
        {2, {"220 ready", "250 hi", "250 ok"}, "UNEXPECTED REPLY TO AUTH: 250 ok"},
        {2, {"220 ready", "250 hi", "334 VXNlcm5hbWU6", "250 ok"}, "UNEXPECTED REPLY TO AUTHDATA0: 250 ok"},
        {3, {"220 ready", "250 hi", "235 no need"}, "UNEXPECTED REPLY TO AUTH: 235 no need"},
        {1, {"220 ready", "250 hi", "334 PDE4OTY+", "334 more?"}, "UNEXPECTED REPLY TO AUTHDATA: 334 more?"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        Conversation c;
        c.engine.setAuth(test.auth);
        c.engine.setUser("tim");
        c.engine.setPass(pass);
        c.engine.smtp("mx", "Subject: x\r\n\r\nx", "s@x", std::string("a@x"));
        bool afterDot = false;
        for (const auto& line : test.replies) {
            ASSERT_TRUE(c.engine.running());
            c.reply(line);
            // After the first 354 the message is pumped, so the next reply answers the final dot.
            // afterDot keeps a later 354 from pumping again.
            if (line.rfind("354 ", 0) == 0 && !afterDot) afterDot = endsWith(c.pumpMessage(), "\r\n.\r\n");
        }
        EXPECT_EQ(c.host.dones, 1);
        EXPECT_EQ(c.host.code, -1);
        EXPECT_EQ(c.host.message, test.message);
        EXPECT_EQ(c.host.statuses.back(), "DONE(FAIL)");
        EXPECT_FALSE(c.transport.connected);
        // A failed early exchange never puts the base64 password or the PLAIN blob on the wire.
        EXPECT_EQ(c.transport.sent.find(base64Encode(pass)), std::string::npos);
        EXPECT_EQ(c.transport.sent.find(std::string("\0tim\0", 5)), std::string::npos);
    }
}

TEST(SmtpEngine, AReplyBeforeTheFinalDotIsNoAnswer) {
    Conversation c;
    c.host.parts = {part("application/octet-stream", "B", "base64", {"abc", "def"}), endOfLevel()};
    c.engine.setMimeMultipart("mixed");
    c.engine.smtp("mx", "Subject: x", "s@x", std::string("a@x"));
    // After DATA, one OnSent leaves the two-part body half sent, so the 250 arrives before the dot
    // and must end the transfer without QUIT.
    c.upToData();
    c.engine.OnSent();
    c.reply("250 queued");
    EXPECT_EQ(c.host.dones, 1);
    EXPECT_EQ(c.host.message, "UNEXPECTED REPLY TO TRANSDATA: 250 queued");
    EXPECT_EQ(c.transport.sent.find("QUIT"), std::string::npos);
}

TEST(SmtpEngine, StartTlsOrNothing) {
    {
        Conversation c;  // offered: STARTTLS, then EHLO again over TLS
        c.engine.setStartTlsRequired(true);
        c.engine.smtp("mx", "Subject: x\r\n\r\nx", "s@x", std::string("a@x"));
        c.reply("220 ready");
        EXPECT_EQ(c.take(), "EHLO client.local\r\n");
        c.reply("250-mx\r\n250-SIZE 100\r\n250 STARTTLS");
        EXPECT_EQ(c.take(), "STARTTLS\r\n");
        // A reply sent in plain behind the 220 must not count once TLS is on.
        c.engine.OnReceived("220 go ahead\r\n250 injected\r\n");
        EXPECT_EQ(c.transport.tlsStarts, 1);
        EXPECT_EQ(c.take(), "EHLO client.local\r\n");
        c.reply("250 mx");
        EXPECT_EQ(c.take(), "MAIL FROM:<s@x>\r\n");
    }
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"250-mx\r\n250 8BITMIME", "THE SERVER OFFERS NO STARTTLS"},
        {"250-mx\r\n250 X-STARTTLSISH", "THE SERVER OFFERS NO STARTTLS"},
    };
    for (const auto& [ehlo, message] : refusals) {
        Conversation c;
        c.engine.setStartTlsRequired(true);
        c.engine.smtp("mx", "Subject: x\r\n\r\nx", "s@x", std::string("a@x"));
        c.reply("220 ready");
        c.reply(ehlo);
        EXPECT_EQ(c.host.message, message);
        EXPECT_EQ(c.transport.sent.find("MAIL"), std::string::npos);
        EXPECT_FALSE(c.transport.connected);
    }
    // When the transport cannot switch, the failure comes once the server has agreed with 220, and
    // MAIL is never sent.
    Conversation c;  // a transport without TLS
    c.transport.canTls = false;
    c.engine.setStartTlsRequired(true);
    c.engine.smtp("mx", "Subject: x\r\n\r\nx", "s@x", std::string("a@x"));
    c.reply("220 ready");
    c.reply("250 STARTTLS");
    c.reply("220 go ahead");
    EXPECT_EQ(c.host.message, "THE TRANSPORT CANNOT START TLS");
    EXPECT_EQ(c.transport.sent.find("MAIL"), std::string::npos);
}

TEST(SmtpEngine, RefusesALineBreakInAnAddressBeforeConnecting) {
    struct Case {
        std::string message, from;
        Recipients to;
    };
    // A CR or LF in the sender argument, a recipient string, an array entry or a header field
    // stops the transfer before connecting, and nothing is written.
    const std::vector<Case> cases = {
        {"x", "s@x\r\nRCPT TO:<evil@x>", std::string("a@x")},
        {"x", "s@x", std::string("a@x\nRCPT TO:<evil@x>")},
        {"x", "s@x", std::vector<std::string>{"a@x", "b@x\r"}},
        {"From: s@x\r\nTo: a@x\rRCPT TO:<evil@x>\r\n\r\nx", "", {}},
    };
    for (const auto& test : cases) {
        Conversation c;
        c.engine.smtp("mx", test.message, test.from, test.to);
        EXPECT_EQ(c.host.dones, 1);
        EXPECT_EQ(c.host.code, -1);
        EXPECT_EQ(c.host.message.rfind("ADDRESS HOLDS CR OR LF", 0), 0u) << c.host.message;
        EXPECT_FALSE(c.transport.connected);
        EXPECT_EQ(c.transport.sent, "");
    }
}

TEST(SmtpEngine, TextPartsTravelInACharsetThatHoldsThem) {
    Conversation c;
    // 1200 characters exceed the line limit, so this part goes as base64 although no encoding was
    // asked for.
    const std::string longLine(1200, 'x');
    c.host.parts = {
        part("text/plain", "U", "7bit", {"①髙", "﨑\r\n"}, "", "iso-2022-jp"),
        part("text/plain", "U", "", {longLine + "\r\n"}),
        part("text/plain", "U", "quoted-printable", {"丸①\r\n"}, "", "iso-2022-jp"),
        endOfLevel(),
    };
    c.engine.setMimeMultipart("mixed");
    c.engine.smtp("mx", "Subject: x", "s@x", std::string("a@x"));
    const std::string data = c.sendWhole();
    EXPECT_EQ(c.host.code, 0);
    EXPECT_NE(data.find("Content-Type: text/plain;\r\n\tcharset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                        base64Lines("①髙﨑\r\n")),
              std::string::npos);
    EXPECT_NE(data.find("Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(longLine + "\r\n")),
              std::string::npos);
    // The quoted-printable encoding is kept while the charset becomes UTF-8.
    EXPECT_NE(data.find("charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                        quotedPrintableEncode("丸①\r\n")),
              std::string::npos);
    EXPECT_LE(longestLine(data), kMaxLineOctets);
}

// The 554 greeting leads to RSET. After kMaxRsetTries refusals the engine sends QUIT anyway, and
// the last reply becomes the message.
TEST(SmtpEngine, RsetRefusedRepeatedlyStillEnds) {
    Conversation c;
    c.engine.smtp("mx", "x", "s@x", std::string("a@x"));
    c.reply("554 go away");
    for (int i = 0; i < SmtpEngine::kMaxRsetTries; ++i) {
        EXPECT_EQ(c.take(), "RSET\r\n");
        c.reply("503 bad sequence");
    }
    EXPECT_EQ(c.take(), "QUIT\r\n");
    c.reply("500 no");
    EXPECT_EQ(c.host.dones, 1);
    EXPECT_EQ(c.host.code, -1);
    EXPECT_EQ(c.host.message, "500 no");
}

TEST(SmtpEngine, TransportFailuresAlwaysEndWithDone) {
    {
        Conversation c;
        c.transport.failConnect = true;
        c.engine.smtp("mx", "x", "s@x", std::string("a@x"));
        EXPECT_EQ(c.host.code, 10061);
        EXPECT_EQ(c.host.statuses.back(), "Connect Error(10061)Connection is forcefully rejected");
        EXPECT_FALSE(c.engine.running());
    }
    {
        Conversation c;
        c.engine.smtp("mx", "x", "s@x", std::string("a@x"));
        c.reply("220 ready");
        // The error and the close that follows yield one Done, carrying the error's code and text.
        c.engine.OnError(10053, "Connection aborted");
        c.engine.OnClosed();
        EXPECT_EQ(c.host.dones, 1);
        EXPECT_EQ(c.host.code, 10053);
        EXPECT_EQ(c.host.message, "Connection aborted");
    }
    {
        Conversation c;  // the server hangs up in the middle of the message
        c.engine.smtp("mx", "x", "s@x", std::string("a@x"));
        c.upToData();
        // A close during the message reports -1 with the step name in the text.
        c.engine.OnClosed();
        EXPECT_EQ(c.host.dones, 1);
        EXPECT_EQ(c.host.code, -1);
        EXPECT_EQ(c.host.message, "CONNECTION CLOSED BY SERVER (TRANSDATA)");
    }
    {
        Conversation c;  // a line that never ends
        c.engine.smtp("mx", "x", "s@x", std::string("a@x"));
        const std::string block(4096, 'A');
        // 4096-byte blocks with no line break must end the transfer before 100 blocks.
        for (int i = 0; i < 100 && c.engine.running(); ++i) c.engine.OnReceived(block);
        EXPECT_EQ(c.host.dones, 1);
        EXPECT_EQ(c.host.code, -1);
        EXPECT_NE(c.host.message.find("REPLY LINE TOO LONG"), std::string::npos);
        EXPECT_FALSE(c.transport.connected);
    }
    {
        Conversation c;  // a reply that never reaches its last line
        c.engine.smtp("mx", "x", "s@x", std::string("a@x"));
        // 5000 alternating lines; the engine must stop with the line-count message before the loop
        // runs out.
        for (int i = 0; i < 5000 && c.engine.running(); ++i) c.reply(i % 2 ? "220-more" : "100 wait");
        EXPECT_EQ(c.host.dones, 1);
        EXPECT_EQ(c.host.message, "REPLY TOO LONG (MORE THAN 1000 LINES)");
    }
}

TEST(SmtpEngine, HoldsOutputUntilTheTransportIsReady) {
    Conversation c;
    c.transport.ready = false;
    c.engine.smtp("mx", "x", "s@x", std::string("a@x"));
    c.reply("220 ready");
    // Nothing is written while the transport is not ready. The next OnSent releases the held HELO.
    EXPECT_EQ(c.take(), "");
    c.transport.ready = true;
    c.engine.OnSent();
    EXPECT_EQ(c.take(), "HELO client.local\r\n");
}

TEST(SmtpEngine, RefusesASecondTransferWhileOneRuns) {
    Conversation c;
    c.engine.smtp("mx", "x", "s@x", std::string("a@x"));
    EXPECT_THROW(c.engine.smtp("mx", "x", "s@x", std::string("a@x")), NumberedError);
}

// Multipart -----------------------------------------------------------------


TEST(SmtpEngine, NestedMultipartWithBase64Part) {
    Conversation c;
    const std::string hundred(100, '\xA5');
    // "漢" is three UTF-8 bytes, split 1 + 2 across body calls.
    const std::string cutKanji = "漢";
    c.host.parts = {
        part("text/plain", "Unicode", "7bit", {"本文", cutKanji.substr(0, 1), cutKanji.substr(1) + "\r\n.dot\r\n"}, "", "iso-2022-jp"),
        part("multipart/alternative", "", "", {}),
        part("text/plain", "U", "", {"plain"}),
        part("text/html", "u", "quoted-printable", {"<p>a=b</p>"}),
        endOfLevel(),
        part("application/octet-stream", "Binary", "base64", {hundred}, "data.bin"),
        endOfLevel(),
    };
    c.engine.setMimeMultipart("mixed");
    c.engine.smtp("mx", "Subject: parts\r\nTo: a@x\r\nFrom: s@x", "", {});
    const std::string data = c.sendWhole();
    EXPECT_EQ(c.host.code, 0);
    // Pairs are (level, index). Inside the alternative, index 3 is the call that ends level 2.
    // Back at level 1, index 4 ends the message.
    EXPECT_EQ(c.host.headCalls, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {1, 3}, {1, 4}}));

    std::smatch outer, inner;
    // The outer boundary ends in _1_1 and the inner one in _2_2. The regexes capture both, since
    // the digits vary.
    ASSERT_TRUE(std::regex_search(data, outer, std::regex("boundary=\"(-----_=_Boundary_\\d{14}_1_1)\";")));
    ASSERT_TRUE(std::regex_search(data, inner, std::regex("boundary=\"(-----_=_Boundary_\\d{14}_2_2)\";")));
    const std::string o = outer[1], i = inner[1];
    // For multipart, MIME-Version and Content-Type come before the original header and Date after
    // it. The text part is re-encoded and dot-stuffed ("..dot"), "=" becomes "=3D" in
    // quoted-printable, and base64 uses 57-byte lines.
    const std::string expected =
        kProductLine + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" + o +
        "\";\r\n\tcharset=iso-2022-jp\r\nSubject: parts\r\nTo: a@x\r\nFrom: s@x\r\n" + dateField(kNow) + "\r\n\r\nThis message is in MIME format. "
        "\r\n--" + o + "\r\nContent-Type: text/plain;\r\n\tcharset=iso-2022-jp\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
        iso("本文漢\r\n") + "..dot\r\n" +
        "\r\n--" + o + "\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" + i + "\";\r\n\tcharset=iso-2022-jp\r\n" +
        "\r\n--" + i + "\r\nContent-Type: text/plain\r\n\r\nplain" +
        "\r\n--" + i + "\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<p>a=3Db</p>" +
        "\r\n--" + i + "--\r\n" +
        "\r\n--" + o + "\r\nContent-Type: application/octet-stream;\r\n\tname=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        base64Encode(hundred.substr(0, 57)) + "\r\n" + base64Encode(hundred.substr(57)) + "\r\n" +
        "\r\n--" + o + "--\r\n.\r\n";
    EXPECT_EQ(data, expected);
}

TEST(SmtpEngine, BadPartDescriptionStopsTheTransferWithError380) {
    // An unknown or empty data format, and an encoding name with the wrong capitals, are each
    // refused with 380.
    const std::vector<std::pair<RecordingHost::Part, std::string>> cases = {
        {part("text/plain", "X", "", {"x"}), "INVALID DataFormat"},
        {part("text/plain", "", "", {"x"}), "INVALID DataFormat"},
        {part("text/plain", "U", "Base64", {"x"}), "INVALID ENCODE-TYPE:Base64"},
    };
    for (const auto& [bad, message] : cases) {
        Conversation c;
        c.host.parts = {bad};
        c.engine.setMimeMultipart("mixed");
        c.engine.smtp("mx", "Subject: x", "s@x", std::string("a@x"));
        c.upToData();
        c.pumpMessage();
        EXPECT_EQ(c.host.dones, 1);
        EXPECT_EQ(c.host.code, 380);
        EXPECT_EQ(c.host.message, message);
        EXPECT_FALSE(c.transport.connected);
        // The refusal closes the connection before the final dot is sent.
        EXPECT_EQ(c.transport.sent.find("\r\n.\r\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace tolvar::mail
