// The POP3 engine against a scripted mailbox: the conversation, the host's
// answers and the failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "mail/core/digest.h"
#include "mail/core/pop_engine.h"
#include "mail/tests/pop_fakes.h"

namespace tolvar::mail {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::PopFakeTransport;
using testing::RecordingPopHost;

// The greeting carries the bracketed timestamp that APOP digests are computed over. The fake
// mailbox checks digests against that same timestamp text, so a test that expects APOP to succeed
// must feed this exact line.
constexpr const char* kGreeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";

// A mailbox that answers the engine's commands as a POP3 server does.
struct FakeMailbox {
    // Messages are numbered from 1 by position. STAT and LIST sizes count the CR LF bytes, so
    // message("one") is 22 bytes.
    std::vector<std::string> messages;  // CR LF line ends
    std::string password = "tanstaaf";
    // Holds the numbers marked by DELE. Being a set, deleting the same number twice counts once,
    // and RSET empties it.
    std::set<int> deleted;
    std::set<std::string> refuse;  // command names answered "-ERR"
    // When non-empty it is sent as is with CR LF appended, so a test can feed STAT numbers that
    // are malformed or too large.
    std::string statReply;         // instead of the computed one
    // Only an accepted QUIT sets this, and left() treats deletions as made only when it is true.
    bool committed = false;
    // Every command received, in order and without CR LF, refused ones included; tests compare it
    // with the expected conversation.
    std::vector<std::string> commands;

    // Answers one command line with a single reply string ending in CR LF. TOP and RETR return
    // dot-stuffed text followed by the terminating ".". Refusal is checked before any command
    // takes effect, so a refused DELE, RSET or QUIT changes nothing.
    std::string answer(const std::string& command) {
        commands.push_back(command);
        const std::string name = command.substr(0, command.find(' '));
        // n is the first number after the command name. For "TOP 1 5", atoi reads "1 5" and stops
        // at 1. For "QUIT", which has no space, std::min clamps the offset to the end of the
        // string, so n is 0.
        const int n = std::atoi(command.c_str() + std::min(command.size(), name.size() + 1));
        if (refuse.count(name)) return "-ERR " + name + " refused\r\n";
        if (name == "USER") return "+OK\r\n";
        if (name == "PASS") return command == "PASS " + password ? "+OK\r\n" : "-ERR [AUTH] Authentication failed.\r\n";
        if (name == "APOP") {
            // Accepts APOP only when the last word equals the lowercase hex MD5 of the bracketed
            // timestamp followed by the password. A wrong password fails, and so does a digest
            // over the wrong text.
            const std::string digest = lowerHex(md5Digest("<1896.697170952@dbc.mtview.ca.us>" + password));
            return command.substr(command.rfind(' ') + 1) == digest ? "+OK\r\n" : "-ERR [AUTH] Authentication failed.\r\n";
        }
        if (name == "STAT") {
            if (!statReply.empty()) return statReply + "\r\n";
            std::size_t size = 0;
            for (const auto& m : messages) size += m.size();
            return "+OK " + std::to_string(messages.size()) + " " + std::to_string(size) + "\r\n";
        }
        // LIST for an unknown number still answers +OK, with size 0, because message() returns an
        // empty string.
        if (name == "LIST") return "+OK " + std::to_string(n) + " " + std::to_string(message(n).size()) + "\r\n";
        // The two spaces before CR LF test padded UIDL replies: the host must see "uid-1" without
        // them.
        if (name == "UIDL") return "+OK " + std::to_string(n) + " uid-" + std::to_string(n) + "  \r\n";
        // TOP ignores the requested line count and returns the header through the first blank
        // line; the +4 keeps the CR LF CR LF.
        if (name == "TOP") return "+OK\r\n" + stuffed(message(n).substr(0, message(n).find("\r\n\r\n") + 4)) + ".\r\n";
        if (name == "RETR") return "+OK\r\n" + stuffed(message(n)) + ".\r\n";
        // The comma operator runs the insert first and then yields the +OK reply.
        if (name == "DELE") return deleted.insert(n), "+OK\r\n";
        if (name == "RSET") return deleted.clear(), "+OK\r\n";
        if (name == "QUIT") return committed = true, "+OK bye\r\n";
        return "-ERR unknown\r\n";
    }
    // Numbers out of range, including 0 and negatives, get the shared empty string instead of
    // throwing.
    const std::string& message(int n) const {
        static const std::string none;
        return n >= 1 && n <= static_cast<int>(messages.size()) ? messages[n - 1] : none;
    }
    // Doubles a "." at the start of each line. So ".leading dot" goes out as "..leading dot", and
    // a lone "." body line goes out as ".." instead of ending the reply early.
    static std::string stuffed(const std::string& text) {
        std::string out;
        bool lineStart = true;
        for (char c : text) {
            if (lineStart && c == '.') out += '.';
            out += c;
            // Only an LF starts a new line; the first character of the text also counts as a line
            // start.
            lineStart = c == '\n';
        }
        return out;
    }
    // Messages left after the session: all of them unless QUIT committed deletions.
    int left() const { return static_cast<int>(messages.size() - (committed ? deleted.size() : 0)); }
};

// Holds a fake transport, a recording host and an engine in one object. engine must stay declared
// after transport and host, because members are initialised in declaration order and it binds to
// both.
struct Session {
    PopFakeTransport transport;
    RecordingPopHost host;
    PopEngine engine{transport, host};
    FakeMailbox mailbox;

    // Runs a transfer to its end, the server answering every command.
    void run(std::int16_t lines = 0, const std::string& user = "tim") {
        // If Connect throws, pop itself reports the failure and the engine is not running, so run
        // returns without feeding a greeting.
        engine.pop("pop.example", user, "tanstaaf", lines);
        if (!engine.running()) return;
        engine.OnReceived(std::string(kGreeting) + "\r\n");
        // Each turn collects everything the engine sent since the last turn and answers those
        // commands in order. The loop ends when the engine stops or sends nothing; the 1000-turn
        // cap bounds a conversation that never ends.
        for (int turns = 0; engine.running() && turns < 1000; ++turns) {
            const auto commands = transport.takeCommands();
            if (commands.empty()) break;
            for (const auto& command : commands) engine.OnReceived(mailbox.answer(command));
        }
    }
};

// A minimal message: a Subject header, a blank line, then the body. With the default body,
// message("1") is 9+1+2+2+6 = 20 bytes, which is the size the host later sees in RetrFirst.
std::string message(const std::string& subject, const std::string& body = "text\r\n") {
    return "Subject: " + subject + "\r\n\r\n" + body;
}

TEST(PopEngine, DefaultWalkFetchesAndDeletesEveryMessage) {
    Session s;
    s.mailbox.messages = {message("one"), message("two", ".leading dot\r\n.\r\n")};
    // Passing 5 makes the engine send TOP n 5 for each message; the fake still returns only the
    // header.
    s.run(5);
    // For each message the order is LIST, UIDL, TOP, RETR, DELE; QUIT comes once, after the last
    // message.
    EXPECT_THAT(s.mailbox.commands,
                ElementsAre("USER tim", "PASS tanstaaf", "STAT", "LIST 1", "UIDL 1", "TOP 1 5", "RETR 1", "DELE 1", "LIST 2",
                            "UIDL 2", "TOP 2 5", "RETR 2", "DELE 2", "QUIT"));
    EXPECT_EQ(s.mailbox.left(), 0);
    EXPECT_EQ(s.host.dones, 1);
    EXPECT_EQ(s.host.code, 0);
    EXPECT_EQ(s.host.message, "");
    EXPECT_EQ(s.host.statuses.back(), "DONE(COMPLETE)");
    // With no TLS the port defaults to 110.
    EXPECT_EQ(s.transport.port, "110");
    // The PASS trace masks the password, and the loop below checks that no trace holds it
    // anywhere.
    EXPECT_THAT(s.host.traces, ::testing::Contains(">>PASS ***"));
    EXPECT_THAT(s.host.traces, ::testing::Contains(">>STAT "));
    for (const auto& trace : s.host.traces) EXPECT_EQ(trace.find("tanstaaf"), std::string::npos) << trace;
    // The messages are "Subject: one\r\n\r\ntext\r\n" (22 bytes) and "Subject: two\r\n\r\n.leading
    // dot\r\n.\r\n" (33 bytes), which sum to 55.
    EXPECT_THAT(s.host.only("Stat"), ElementsAre("Stat 2 55"));
    EXPECT_THAT(s.host.only("UidlDone"), ElementsAre("UidlDone 1 uid-1", "UidlDone 2 uid-2"));
    // TopNext gets each header line without CR LF; the blank separator line arrives as an empty
    // string.
    EXPECT_THAT(s.host.only("TopNext 2"), ElementsAre("TopNext 2 Subject: two", "TopNext 2 "));
    // The dot-stuffed lines arrive unstuffed, and the body's lone "." reaches the host as data
    // instead of ending the reply.
    EXPECT_THAT(s.host.only("RetrNext 2"),
                ElementsAre("RetrNext 2 Subject: two", "RetrNext 2 ", "RetrNext 2 .leading dot", "RetrNext 2 ."));
    // The single part closes its level after RetrDone; the message after it is deleted.
    const auto& log = s.host.log;
    // at gives the index of a line in the log, or the log's size when the line is absent.
    const auto at = [&log](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    EXPECT_LT(at("MimeDataDone 2 1"), at("RetrDone 2"));
    EXPECT_LT(at("RetrDone 2"), at("MultiPartClose 2 tag2"));
    // MIME data keeps the CR LF of each body line, unlike RetrNext.
    EXPECT_THAT(s.host.only("MimeDataNext 2"), ElementsAre("MimeDataNext 2 1 [.leading dot\r\n]", "MimeDataNext 2 1 [.\r\n]"));
}

TEST(PopEngine, EmptyMailboxEndsWithQuit) {
    Session s;
    // With no messages STAT reports 0 0 and the engine goes straight to QUIT, so the log holds
    // only the Stat event.
    s.run();
    EXPECT_THAT(s.mailbox.commands, ElementsAre("USER tim", "PASS tanstaaf", "STAT", "QUIT"));
    EXPECT_THAT(s.host.log, ElementsAre("Stat 0 0"));
    EXPECT_EQ(s.host.code, 0);
}

TEST(PopEngine, ApopSendsTheDigestOfTheGreetingTimestamp) {
    EXPECT_EQ(apopDigest(kGreeting, "tanstaaf"), "c4c9334bac560ecc979e58001b3e22fb");  // RFC 1939's example
    // A greeting without a bracketed timestamp, or with the brackets reversed, yields an empty
    // digest.
    EXPECT_EQ(apopDigest("+OK no stamp", "x"), "");
    EXPECT_EQ(apopDigest("+OK >wrong order<", "x"), "");
    Session s;
    s.engine.setAPOP(true);
    s.run();
    // APOP replaces USER and PASS, so one command authenticates.
    EXPECT_THAT(s.mailbox.commands, ElementsAre("APOP tim c4c9334bac560ecc979e58001b3e22fb", "STAT", "QUIT"));
    EXPECT_EQ(s.host.code, 0);
}

TEST(PopEngine, ApopWithoutATimestampFailsBeforeSendingAnything) {
    // None of these greetings has a usable timestamp: one has no brackets, one empty brackets, one
    // no closing bracket, one reversed brackets, one a space inside and one a second '<' inside.
    for (const char* greeting : {"+OK ready", "+OK ready <>", "+OK ready <unclosed", "+OK >wrong order<",
                                 "+OK <space in@stamp>", "+OK <a<b@c>"}) {
        // Under StartTls the check also runs on the greeting before STLS, since nothing at all
        // reaches the transport.
        for (PopTls tls : {PopTls::None, PopTls::StartTls}) {
            Session s;
            s.engine.setAPOP(true);
            s.engine.setTls(tls);
            // Driven by hand instead of through run(), so that the greeting under test takes the
            // place of kGreeting.
            s.engine.pop("pop.example", "tim", "tanstaaf", 0);
            s.engine.OnReceived(std::string(greeting) + "\r\n");
            EXPECT_EQ(s.transport.sent, "") << greeting;
            EXPECT_EQ(s.transport.closes, 1) << greeting;
            EXPECT_FALSE(s.engine.running());
            EXPECT_EQ(s.host.code, -1);
            EXPECT_EQ(s.host.message, std::string("The server's greeting holds no APOP timestamp: ") + greeting);
            EXPECT_EQ(apopDigest(greeting, "x"), "") << greeting;
        }
    }
}

TEST(PopEngine, HostAnswersSkipKeepAndDelete) {
    Session s;
    s.mailbox.messages = {message("1"), message("2"), message("3"), message("4")};
    // Each set names the messages for which the matching host callback answers true. Message 1
    // skips UIDL and TOP and is retrieved but kept. Message 2 skips TOP and RETR. Message 3 is
    // deleted right after UIDL. Message 4 takes the full walk.
    s.host.cancelUidl = {1};
    s.host.cancelTop = {1, 2};
    s.host.cancelRetr = {2};
    s.host.keep = {1};
    s.host.deleteAtUidl = {3};
    s.run();
    EXPECT_THAT(s.mailbox.commands, ElementsAre("USER tim", "PASS tanstaaf", "STAT", "LIST 1", "RETR 1", "LIST 2", "UIDL 2",
                                                "LIST 3", "UIDL 3", "DELE 3", "LIST 4", "UIDL 4", "TOP 4 0", "RETR 4",
                                                "DELE 4", "QUIT"));
    EXPECT_EQ(s.mailbox.left(), 2);
    // RetrFirst still reaches the host for message 2, whose RETR it cancels, so the callback comes
    // before RETR is sent. Message 3 never gets that far, because it was deleted at UIDL.
    EXPECT_THAT(s.host.only("RetrFirst"), ElementsAre("RetrFirst 1 20", "RetrFirst 2 20", "RetrFirst 4 20"));
}

TEST(PopEngine, RefusedUidlAndTopAreNoErrors) {
    Session s;
    s.mailbox.messages = {message("1"), message("2")};
    // The fake answers both commands with -ERR. The engine reports an empty UID and still calls
    // TopDone, and a deletion asked for in TopDone after a refused TOP sends DELE without RETR.
    s.mailbox.refuse = {"UIDL", "TOP"};
    s.host.deleteAtTop = {1};
    s.run();
    EXPECT_THAT(s.mailbox.commands, ElementsAre("USER tim", "PASS tanstaaf", "STAT", "LIST 1", "UIDL 1", "TOP 1 0", "DELE 1",
                                                "LIST 2", "UIDL 2", "TOP 2 0", "RETR 2", "DELE 2", "QUIT"));
    EXPECT_THAT(s.host.only("UidlDone"), ElementsAre("UidlDone 1 ", "UidlDone 2 "));
    EXPECT_THAT(s.host.only("TopDone"), ElementsAre("TopDone 1", "TopDone 2"));
    EXPECT_EQ(s.host.code, 0);
}

TEST(PopEngine, TopDoneFollowsEveryTopAnswer) {
    Session s;
    // Message 1 is 9+1+4+20 = 34 bytes and message 2 is 20 bytes, which gives the "Stat 2 54"
    // logged first.
    s.mailbox.messages = {message("1", "line one\r\nline two\r\n"), message("2")};
    s.host.cancelUidl = {1, 2};
    s.host.deleteAtTop = {1};
    // Passing 1 makes the engine send "TOP n 1". Because UIDL is cancelled for both messages,
    // UidlFirst is logged but no UIDL is sent.
    s.run(1);
    // Delete in TopDone after a complete answer deletes without RETR.
    EXPECT_THAT(s.mailbox.commands, ElementsAre("USER tim", "PASS tanstaaf", "STAT", "LIST 1", "TOP 1 1", "DELE 1", "LIST 2",
                                                "TOP 2 1", "RETR 2", "DELE 2", "QUIT"));
    EXPECT_THAT(std::vector<std::string>(s.host.log.begin(), s.host.log.begin() + 10),
                ElementsAre("Stat 2 54", "UidlFirst 1", "TopFirst 1", "TopNext 1 Subject: 1", "TopNext 1 ", "TopDone 1",
                            "UidlFirst 2", "TopFirst 2", "TopNext 2 Subject: 2", "TopNext 2 "));
    EXPECT_EQ(s.host.log.at(10), "TopDone 2");
    EXPECT_EQ(s.host.log.at(11), "RetrFirst 2 20");
    EXPECT_EQ(s.mailbox.left(), 0);
    EXPECT_EQ(s.host.code, 0);
}

TEST(PopEngine, AbendStopsAtTheNextList) {
    struct Case {
        bool cancelDelete;
        int duringMessage;
        std::vector<std::string> tail;
        // How many messages the mailbox still holds after the session.
        int left;
    } cases[] = {
        {true, 3, {"RETR 3", "DELE 3", "LIST 4", "RSET", "QUIT"}, 5},
        {false, 3, {"RETR 3", "DELE 3", "LIST 4", "QUIT"}, 2},
        // At the last message no LIST follows; the undo is still honoured.
        {true, 5, {"RETR 5", "DELE 5", "RSET", "QUIT"}, 5},
    };
    for (const auto& c : cases) {
        Session s;
        s.mailbox.messages.assign(5, message("m"));
        // Cancelling UIDL and TOP cuts each message down to LIST, RETR and DELE, which keeps the
        // tail short and predictable.
        s.host.cancelUidl = {1, 2, 3, 4, 5};
        s.host.cancelTop = {1, 2, 3, 4, 5};
        // Abend is called from inside the host's RetrFirst callback for the chosen message. That
        // message is still retrieved and deleted, and the engine stops after the next LIST without
        // walking that message.
        s.host.onEvent = [&](const std::string& line) {
            if (line == "RetrFirst " + std::to_string(c.duringMessage) + " 20") s.engine.Abend(c.cancelDelete);
        };
        s.run();
        const auto& commands = s.mailbox.commands;
        // Only the last commands are compared with c.tail. With cancelDelete, RSET undoes all
        // three deletions and 5 messages remain. Without it, QUIT commits the deletion of messages
        // 1 to 3, leaving 5 - 3 = 2.
        EXPECT_THAT(std::vector<std::string>(commands.end() - static_cast<long>(c.tail.size()), commands.end()),
                    ElementsAreArray(c.tail));
        EXPECT_EQ(s.mailbox.left(), c.left);
        // An Abend is not a failure: Done still reports 0.
        EXPECT_EQ(s.host.code, 0);
    }
}

TEST(PopEngine, FailedLoginClosesWithoutQuit) {
    for (bool apop : {false, true}) {
        Session s;
        s.mailbox.password = "other";
        s.engine.setAPOP(apop);
        s.run();
        // APOP fails on its single command and USER/PASS fails on the second. In both cases the
        // engine closes without sending QUIT.
        EXPECT_EQ(s.mailbox.commands.size(), apop ? 1u : 2u);
        EXPECT_EQ(s.transport.closes, 1);
        EXPECT_EQ(s.host.code, -1);
        EXPECT_EQ(s.host.message, "-ERR [AUTH] Authentication failed.");
        EXPECT_EQ(s.host.statuses.back(), "DONE(FAIL)");
    }
    Session greeting;
    // A -ERR greeting ends the session before any command is sent; Done's message is the greeting
    // line without CR LF.
    greeting.engine.pop("h", "u", "p", 0);
    greeting.engine.OnReceived("-ERR go away\r\n");
    EXPECT_EQ(greeting.host.message, "-ERR go away");
    EXPECT_EQ(greeting.transport.sent, "");
}

TEST(PopEngine, NegativeRepliesUndoTheDeletions) {
    for (const char* refused : {"RETR", "DELE", "LIST", "STAT"}) {
        Session s;
        s.mailbox.messages = {message("1"), message("2")};
        s.host.cancelUidl = {2};
        s.host.cancelTop = {2};
        // RETR and LIST are refused only from the second message on, after message 1 has been
        // retrieved and deleted, so RSET has a deletion to undo. DELE and STAT are refused from
        // the start.
        if (std::string(refused) == "RETR" || std::string(refused) == "LIST") {
            // refuse only for the second message
            s.host.onEvent = [&](const std::string& line) {
                if (line == "RetrDone 1") s.mailbox.refuse = {refused};
            };
        } else {
            s.mailbox.refuse = {refused};
        }
        s.run();
        EXPECT_EQ(s.mailbox.commands.back(), "QUIT") << refused;
        // Each refusal leads to RSET and then QUIT, so the server commits nothing and both
        // messages stay.
        EXPECT_EQ(s.mailbox.commands[s.mailbox.commands.size() - 2], "RSET") << refused;
        EXPECT_EQ(s.mailbox.left(), 2) << refused;
        EXPECT_EQ(s.host.code, -1);
        EXPECT_EQ(s.host.message, std::string("-ERR ") + refused + " refused");
    }
}

// Without QUIT the server makes none of the deletions (RFC 1939).
TEST(PopEngine, RefusedRsetClosesWithoutQuit) {
    for (const char* refused : {"RETR", "DELE", "LIST"}) {
        Session s;
        s.mailbox.messages = {message("1"), message("2")};
        s.host.cancelUidl = {1, 2};
        s.host.cancelTop = {1, 2};
        s.host.onEvent = [&](const std::string& line) {
            // With RSET refused as well, the engine cannot undo message 1's deletion and closes
            // without QUIT. The fake then never sets committed, so both messages remain.
            if (line == "RetrDone 1") s.mailbox.refuse = {refused, "RSET"};
        };
        s.run();
        EXPECT_EQ(s.mailbox.commands.back(), "RSET") << refused;
        EXPECT_EQ(s.transport.closes, 1) << refused;
        EXPECT_EQ(s.mailbox.left(), 2) << refused;
        EXPECT_EQ(s.host.code, -1);
        EXPECT_EQ(s.host.message, std::string("-ERR ") + refused + " refused");
    }
    // The undo Abend asked for is refused: still no QUIT, and no success.
    Session undo;
    undo.mailbox.messages = {message("1"), message("2")};
    undo.mailbox.refuse = {"RSET"};
    undo.host.onEvent = [&](const std::string& line) {
        // Abend(true) during RetrFirst 1: RETR 1 and DELE 1 still go through, and then the refused
        // RSET turns the run into a failure.
        if (line == "RetrFirst 1 20") undo.engine.Abend(true);
    };
    undo.run();
    EXPECT_EQ(undo.mailbox.commands.back(), "RSET");
    EXPECT_EQ(undo.mailbox.left(), 2);
    EXPECT_EQ(undo.host.code, -1);
    EXPECT_EQ(undo.host.message, "-ERR RSET refused");
}

TEST(PopEngine, RefusedQuitIsAFailure) {
    // With keep set no DELE is sent, yet a refused QUIT is still reported as a failure.
    for (bool keep : {false, true}) {
        Session s;
        s.mailbox.messages = {message("1")};
        s.mailbox.refuse = {"QUIT"};
        if (keep) s.host.keep = {1};
        s.run();
        EXPECT_EQ(s.mailbox.commands.back(), "QUIT");
        EXPECT_EQ(s.mailbox.left(), 1);
        EXPECT_EQ(s.host.code, -1);
        EXPECT_EQ(s.host.message, "The server refused QUIT; deletions may not have been made: -ERR QUIT refused");
        EXPECT_EQ(s.host.statuses.back(), "DONE(FAIL)");
    }
    // An earlier failure stays the one reported.
    Session earlier;
    earlier.mailbox.messages = {message("1")};
    // The refused RETR comes first and leads to RSET and then QUIT; refusing QUIT does not replace
    // the RETR message.
    earlier.mailbox.refuse = {"RETR", "QUIT"};
    earlier.run();
    EXPECT_EQ(earlier.host.message, "-ERR RETR refused");
}

TEST(PopEngine, StatNumbersAreReadAndCapped) {
    const struct {
        const char* reply;
        const char* stat;
    } cases[] = {
        {"+OK 40000 123456", "Stat 32000 123456"},
        {"+OK 2 99999999999", "Stat 2 2147483647"},
        {"+OK -5 x", "Stat 0 0"},
        {"+OK", "Stat 0 0"},
    };
    for (const auto& c : cases) {
        Session s;
        // The mailbox holds no messages, so the walk follows the STAT numbers alone. The
        // cancellations keep messages 1 and 2 from UIDL, TOP and RETR, and the Abend at RetrFirst
        // 2 ends any walk that gets that far.
        s.mailbox.statReply = c.reply;
        s.host.cancelUidl = {1, 2};
        s.host.cancelTop = {1, 2};
        s.host.cancelRetr = {1, 2};
        s.host.onEvent = [&](const std::string& line) {
            if (line.rfind("RetrFirst 2", 0) == 0) s.engine.Abend();
        };
        s.run();
        // The count is capped at 32000 and the size at 2147483647, the int32 maximum. A negative
        // or missing count reads as 0, with size 0.
        EXPECT_EQ(s.host.log.at(0), c.stat) << c.reply;
    }
}

TEST(PopEngine, AHugeLineOrAnUnparsableMessageEndsCleanly) {
    Session s;
    s.engine.pop("h", "u", "p", 0);
    const std::string megabyte(1024 * 1024, 'x');
    // None of the megabytes holds CR LF, so the pending line only grows. The loop ends as soon as
    // the engine stops running.
    for (int i = 0; i < 100 && s.engine.running(); ++i) s.engine.OnReceived(megabyte);
    EXPECT_FALSE(s.engine.running());
    EXPECT_EQ(s.host.code, -1);
    EXPECT_EQ(s.host.message, "The server sent a line longer than 4194304 bytes (INIT)");
    EXPECT_EQ(s.transport.closes, 1);

    Session deep;
    std::string nested = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    // Builds 10000 nested parts that all reuse boundary b, after a top-level multipart header,
    // which is far more than 100 levels.
    for (int i = 0; i < 10000; ++i) nested += "--b\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    deep.mailbox.messages = {message("fine"), nested, message("third")};
    deep.run();
    // Message 1 is fetched and deleted, and message 2 fails after RETR. RSET then restores message
    // 1, so all 3 remain; message 3 is never reached.
    EXPECT_THAT(std::vector<std::string>(deep.mailbox.commands.end() - 4, deep.mailbox.commands.end()),
                ElementsAre("TOP 2 0", "RETR 2", "RSET", "QUIT"));
    EXPECT_EQ(deep.mailbox.left(), 3);
    EXPECT_EQ(deep.host.message, "Message 2 nests more than 100 multipart levels");
    // Every level opened before the failure is closed, and the failed message gets no RetrDone.
    EXPECT_EQ(deep.host.only("MultiPartOpen 2").size(), deep.host.only("MultiPartClose 2").size());
    EXPECT_TRUE(deep.host.only("RetrDone 2").empty());
}

TEST(PopEngine, TlsBeforeTheCredentials) {
    Session stls;
    stls.engine.setTls(PopTls::StartTls);
    stls.engine.setCaFile("/ca.pem");
    stls.engine.setAPOP(true);
    stls.engine.pop("pop.example", "tim", "tanstaaf", 0);
    // Under STLS no handshake starts at connect; it starts only after the server's +OK to STLS,
    // with the host name and the CA file.
    EXPECT_TRUE(stls.transport.tlsStarts.empty());
    stls.engine.OnReceived(std::string(kGreeting) + "\r\n");
    EXPECT_THAT(stls.transport.takeCommands(), ElementsAre("STLS"));
    stls.engine.OnReceived("+OK Begin TLS negotiation now.\r\n");
    EXPECT_THAT(stls.transport.tlsStarts, ElementsAre("pop.example|/ca.pem"));
    // The digest takes the timestamp of the greeting before TLS.
    EXPECT_THAT(stls.transport.takeCommands(), ElementsAre("APOP tim c4c9334bac560ecc979e58001b3e22fb"));

    Session refused;
    refused.engine.setTls(PopTls::StartTls);
    refused.run();
    // After a refused STLS the engine sends QUIT but no credentials.
    EXPECT_THAT(refused.mailbox.commands, ElementsAre("STLS", "QUIT"));
    EXPECT_EQ(refused.host.code, -1);
    EXPECT_EQ(refused.host.message, "The server refused STLS: -ERR unknown");

    Session implicit;
    implicit.engine.setTls(PopTls::Implicit);
    implicit.run();
    // Implicit TLS starts a handshake with an empty CA file, since none was set; the conversation
    // then runs as over a plain connection.
    EXPECT_THAT(implicit.transport.tlsStarts, ElementsAre("pop.example|"));
    EXPECT_THAT(implicit.mailbox.commands, ElementsAre("USER tim", "PASS tanstaaf", "STAT", "QUIT"));
}

TEST(PopEngine, TransportFailuresAndWaitingOutput) {
    Session refused;
    // Connect throws a NumberedError. pop turns it into Done with the error's number plus a status
    // line, and the exception does not escape.
    refused.transport.failConnect = true;
    refused.engine.pop("h", "u", "p", 0);
    EXPECT_EQ(refused.host.code, 10061);
    EXPECT_EQ(refused.host.statuses.back(), "Connect Error(10061)Connection is forcefully rejected");

    Session early;
    early.engine.pop("h", "u", "p", 0);
    // Two replies arrive in one chunk, the greeting and USER's +OK, so the engine has already sent
    // PASS when the connection drops; the message names that step.
    early.engine.OnReceived(std::string(kGreeting) + "\r\n+OK\r\n");
    early.engine.OnClosed();
    EXPECT_EQ(early.host.code, -1);
    EXPECT_EQ(early.host.message, "CONNECTION CLOSED BY SERVER (PASS)");

    Session busy;
    // While the transport is not ready nothing is sent; OnSent later flushes the waiting USER
    // command.
    busy.transport.ready = false;
    busy.engine.pop("h", "u", "p", 0);
    busy.engine.OnReceived(std::string(kGreeting) + "\r\n");
    EXPECT_EQ(busy.transport.sent, "");
    busy.transport.ready = true;
    busy.engine.OnSent();
    EXPECT_EQ(busy.transport.sent, "USER u\r\n");
    // Calling pop again while a session is still running throws.
    EXPECT_THROW(busy.engine.pop("h", "u", "p", 0), NumberedError);
}

}  // namespace
}  // namespace tolvar::mail
