// The broker's URL, an engine's and a tool's with a login, and the engines' notices read back from the broker.
#include <gtest/gtest.h>

#include "channel/mqtt/broker_url.h"
#include "channel/mqtt/notice_json.h"

namespace tolvar::channel {
namespace {

TEST(BrokerUrl, FindsTheBrokerOfAnEnginesUrl) {
    struct Case {
        const char* url;
        std::optional<MqttEndpoint> endpoint;
    } cases[] = {
        {"mqtt://broker.example.jp:1884", MqttEndpoint{false, "broker.example.jp", 1884}},
        {"mqtts://broker.example.jp", MqttEndpoint{true, "broker.example.jp", 8883}},
        {"mqtt://10.0.0.5", MqttEndpoint{false, "10.0.0.5", 1883}},
        {"mqtts://[::1]:8884/", MqttEndpoint{true, "::1", 8884}},
        {"http://broker:1883", std::nullopt},
        {"mqtt://", std::nullopt},
        {"mqtt://broker:", std::nullopt},
        {"mqtt://broker:70000", std::nullopt},
        {"mqtt://broker:12x", std::nullopt},
        {"mqtt://user@broker:1883", std::nullopt},
        {"broker:1883", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseMqttUrl(c.url), c.endpoint) << c.url;
}

TEST(BrokerUrl, TakesTheLoginFromTheUserPart) {
    struct Case {
        const char* url;
        std::optional<BrokerUrl> parsed;
    } cases[] = {
        {"mqtt://web01:s%40cret:x@broker:1884", BrokerUrl{{false, "broker", 1884}, "web01", "s@cret:x"}},
        {"mqtts://web01@broker", BrokerUrl{{true, "broker", 8883}, "web01", std::nullopt}},
        {"mqtt://broker", BrokerUrl{{false, "broker", 1883}, std::nullopt, std::nullopt}},
        {"mqtt://:pw@broker", std::nullopt},
        {"mqtt://web01:%4@broker", std::nullopt},
        {"mqtt://web01@", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseBrokerUrl(c.url), c.parsed) << c.url;
    EXPECT_FALSE(parseMqttUrl("mqtt://web01:pw@broker")) << "the engine's URL holds no login";
}

TEST(NoticeJson, ReadsTheEnginesNotices) {
    struct Case {
        const char* json;
        std::optional<BrokerNotice> notice;
    } cases[] = {
        {R"({"kind":"coded","code":-3,"a":"x\ty","b":"\u30c8\ud83d\ude00","c":"\"\\\/\n"})",
         BrokerNotice{-3, "x\ty", "\xe3\x83\x88\xf0\x9f\x98\x80", "\"\\/\n"}},
        {R"( {"kind":"plain","a":"","b":"b","c":"c","extra":null} )", BrokerNotice{std::nullopt, "", "b", "c"}},
        {R"({"kind":"coded","a":"","b":"","c":""})", std::nullopt},
        {R"({"kind":"coded","code":4294967296,"a":"","b":"","c":""})", std::nullopt},
        {R"({"kind":"other","a":"","b":"","c":""})", std::nullopt},
        {R"({"kind":"plain","a":"","b":""})", std::nullopt},
        {R"({"kind":"plain","a":"\ud83d","b":"","c":""})", std::nullopt},
        {R"({"kind":"plain","a":"","b":"","c":""} x)", std::nullopt},
        {R"({"kind":"plain","a":"","b":"","c":")", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseNoticeJson(c.json), c.notice) << c.json;
}

TEST(NoticeJson, WritesWhatItReadsAndOnlyValidUtf8) {
    const BrokerNotice coded{3, "2026/12/13 10:00:00", "TOLVARAPP0001", "ﾄﾙﾊﾞｰ\t検出"};
    EXPECT_EQ(noticeJson(coded),
              R"({"kind":"coded","code":3,"a":"2026/12/13 10:00:00","b":"TOLVARAPP0001","c":"ﾄﾙﾊﾞｰ\t検出"})");
    EXPECT_EQ(parseNoticeJson(noticeJson(coded)), coded);
    EXPECT_EQ(noticeJson({std::nullopt, "x", "y", "\xff"}), std::string(R"({"kind":"plain","a":"x","b":"y","c":")") + "\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace tolvar::channel
