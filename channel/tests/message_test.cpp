#include <gtest/gtest.h>

#include "channel/message.h"

using namespace tolvar::channel;

TEST(ChannelMessage, EveryKindSurvivesTheWire) {
    const struct {
        Message message;
        std::string wire;
    } cases[] = {
        {notice("a", "b", "c"), "N\ta\tb\tc"},
        {notice("", "", ""), "N\t\t\t"},
        {codedNotice(-3, "ｱﾌﾟﾘ", "停止", "x"), "C\t-3\tｱﾌﾟﾘ\t停止\tx"},
        {notice("a", "b", "1\t2\t3"), "N\ta\tb\t1\t2\t3"},  // the last text keeps its TABs
        {alive(true, 30000, 5000), "A\t1\t30000\t5000"},
        {alive(false, 0, 4294967295u), "A\t0\t0\t4294967295"},
        {testAction(2), "T\t2"},
        {testAction(3, "web:alice"), "T\t3\tweb:alice"},
        {note("api:chatops", "DB の再起動待ち"), "O\tapi:chatops\tDB の再起動待ち"},
        {note("ops", "a\tb"), "O\tops\ta\tb"},
        {lostMessages(12), "L\t12"},
        {silence(30, "ops", "web server update"), "S\t30\tops\tweb server update"},
        {silence(0, "", ""), "S\t0\t\t"},
        {silence(kMaxSilenceMinutes, "root", "a\tb"), "S\t10080\troot\ta\tb"},
        {acknowledge("佐藤"), "K\t佐藤"},
        {acknowledge(""), "K\t"},
        {failed(), "F\t"},
        {failed("exit 2\tdisk full"), "F\texit 2\tdisk full"},
    };
    for (const auto& [message, wire] : cases) {
        EXPECT_EQ(encode(message), wire);
        EXPECT_EQ(decode(wire), message) << wire;
    }
}

TEST(ChannelMessage, MalformedDatagramsAreRefused) {
    const std::string tooLong = "N\ta\tb\t" + std::string(kMaxMessageBytes, 'c');
    for (std::string_view wire : std::initializer_list<std::string_view>{
             "", "N", "N\t", "N\ta\tb", "X\ta\tb\tc", "N a b c", "C\tx\ta\tb\tc", "C\t+1\ta\tb\tc",
             "C\t2147483648\ta\tb\tc", "C\t1\ta\tb", "A\t2\t1\t1", "A\t1\t-1\t1", "A\t1\t1", "A\t1\t1\t1\t1",
             "T\t0", "T\t4", "T\t12", "T\t1x", "O", "O\tops", "O\tops\t", "L\t0", "L\t-1", "S\t-1\ta\tb", "S\t10081\ta\tb", "S\t5\ta",
             "S\tx\ta\tb", "K", "F", "K\t\xff", "S\t5\ta\t\xc3", "N\t\xff\tb\tc", "N\ta\tb\t\xc0\xaf",
             std::string_view("N\ta\0\tb\tc", 8)}) {
        EXPECT_FALSE(decode(wire)) << wire;
    }
    EXPECT_FALSE(decode(tooLong));
}

TEST(ChannelMessage, WhatCannotTravelWholeIsRefusedWithAReason) {
    const struct {
        Message message;
        const char* reason;
    } cases[] = {
        {notice(std::string(kMaxMessageBytes, 'x'), "", ""), "at most 8192"},
        {notice("a\tb", "", ""), "text a holds a TAB"},
        {codedNotice(1, "a", "b\t", ""), "text b holds a TAB"},
        {notice("a", "b", std::string("c\0", 2)), "NUL"},
        {notice("\xe3\x81", "", ""), "not valid UTF-8"},
        {alive(false, 1, 1), nullptr},
        {testAction(4), "1, 2 or 3"},
        {silence(-1, "", ""), "0 to 10080 minutes"},
        {silence(10081, "", ""), "0 to 10080 minutes"},
        {silence(5, "a\tb", ""), "text a holds a TAB"},
        {acknowledge(std::string("x\0", 2)), "NUL"},
        {note("ops", ""), "a note says something"},
        {note("o\tps", "x"), "text a holds a TAB"},
    };
    for (auto [message, reason] : cases) {
        if (!reason) {
            message.code = 2;  // a restart flag other than 0 or 1
            reason = "0 or 1";
        }
        try {
            encode(message);
            ADD_FAILURE() << "accepted: " << reason;
        } catch (const ChannelError& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    }
}

TEST(ChannelMessage, OnlyEnginesTakeWhatIsMeantForThem) {
    for (const auto kind : {MessageKind::Alive, MessageKind::TestAction, MessageKind::Silence,
                            MessageKind::Acknowledge, MessageKind::Failed, MessageKind::Note})
        EXPECT_TRUE(forEngines(kind)) << static_cast<char>(kind);
    for (const auto kind : {MessageKind::Notice, MessageKind::CodedNotice, MessageKind::Lost})
        EXPECT_FALSE(forEngines(kind)) << static_cast<char>(kind);
}

TEST(ChannelMessage, LinesAsTheWindowShowsThem) {
    EXPECT_EQ(noticeLine(codedNotice(3, "a", "b", "c")), "!a b c");
    EXPECT_EQ(noticeLine(notice("a", "b", "c")), " a b c");
    EXPECT_EQ(noticeLine(notice("", "", "")), "   ");
}
