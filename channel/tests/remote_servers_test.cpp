// The list of watched servers in a registry (the console's in HKCU,
// tolvar-web's in HKLM) and its checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "channel/mqtt/remote_servers.h"
#include "settings/registry_names.h"
#include "tests/support/temp_dir.h"

namespace tolvar {
namespace {

settings::Broker server(std::string machine, std::string url = "mqtt://127.0.0.1:1883") {
    return {std::move(url), "", "", "", "tolvar", std::move(machine)};
}

TEST(RemoteServers, ReadBackInOrderAndAShorterListLeavesNoneBehind) {
    tolvar::testing::TempDir dir;
    Registry user(dir.file("HKCU.db"));
    EXPECT_TRUE(readRemoteServers(user).empty());
    std::vector<settings::Broker> servers;
    for (int i = 1; i <= 11; ++i) servers.push_back(server("web-" + std::to_string(i)));
    servers[0] = {"mqtts://broker.example.jp", "console", "/home/a/mqtt-password", "/etc/ca.pem", "site/a", "web-1"};
    writeRemoteServers(user, servers);
    EXPECT_EQ(readRemoteServers(user), servers) << "ten and eleven after nine";

    servers.erase(servers.begin() + 1, servers.end());
    writeRemoteServers(user, servers);
    EXPECT_EQ(readRemoteServers(user), servers);
    EXPECT_EQ(user.subkeys(settings::kServersKey).size(), 1u);

    user.setString(std::string(settings::kServersKey) + "\\0001", settings::kMqttPrefixValue, "");
    EXPECT_EQ(readRemoteServers(user)[0].prefix, "tolvar") << "a missing prefix is the engines' default";
}

TEST(RemoteServers, ABadEntryGetsAClearMessage) {
    struct Case {
        settings::Broker server;
        const char* message;  // empty: usable
    } cases[] = {
        {server("web-01"), ""},
        {{"mqtts://broker.example.jp:8883", "console", "/home/a/pw", "/etc/ca.pem", "site/tolvar", "web-01"}, ""},
        {{"mqtt://localhost", "console", "/home/a/pw", "", "tolvar", "web-01"}, ""},
        {server("web-01", "http://broker"), "ﾌﾞﾛｰｶの URL「http://broker」が正しくありません。"},
        {server("web-01", "mqtt://"), "ﾌﾞﾛｰｶの URL「mqtt://」が正しくありません。"},
        {{"mqtt://127.0.0.1", "", "", "", "tol+var", "web-01"}, "ﾄﾋﾟｯｸの接頭辞「tol+var」が正しくありません。"},
        {{"mqtt://127.0.0.1", "", "", "", "/tolvar", "web-01"}, "ﾄﾋﾟｯｸの接頭辞「/tolvar」"},
        {{"mqtt://127.0.0.1", "", "", "", "", "web-01"}, "ﾄﾋﾟｯｸの接頭辞「」"},
        {server(""), "ﾏｼﾝ名を入力してください。"},
        {server("web/01"), "ﾏｼﾝ名「web/01」に + # / は使えません。"},
        {server("#"), "ﾏｼﾝ名「#」に + # / は使えません。"},
        {{"mqtt://broker.example.jp", "console", "/home/a/pw", "", "tolvar", "web-01"},
         "mqtt:// ではﾊﾟｽﾜｰﾄﾞが読める形でﾈｯﾄﾜｰｸを通るため"},
        {{"mqtts://broker", "console", "", "", "tolvar", "web-01"}, "ﾛｸﾞｲﾝするにはﾊﾟｽﾜｰﾄﾞﾌｧｲﾙを指定してください。"},
        {{"mqtts://broker", "console", "pw", "", "tolvar", "web-01"}, "ﾊﾟｽﾜｰﾄﾞﾌｧｲﾙは / で始まる絶対ﾊﾟｽ"},
        {{"mqtts://broker", "", "", "ca.pem", "tolvar", "web-01"}, "CAﾌｧｲﾙは / で始まる絶対ﾊﾟｽ"},
    };
    for (const Case& c : cases) {
        const std::string message = checkRemoteServer(c.server);
        if (*c.message == '\0')
            EXPECT_EQ(message, "") << c.server.url;
        else
            EXPECT_TRUE(message.starts_with(c.message)) << message;
    }
}

TEST(RemoteServers, ThePasswordComesFromAFileOnlyItsOwnerMayRead) {
    tolvar::testing::TempDir dir;
    const std::string file = dir.file("pw");
    tolvar::testing::writeBytes(file, "s3cret\nignored\n");
    ::chmod(file.c_str(), 0600);
    settings::Broker entry{"mqtts://broker:8884", "console", file, "/etc/ca.pem", "tolvar", "web-01"};
    const auto settings = brokerSettingsOf(entry, {stateTopicFilter(entry)});
    EXPECT_EQ(settings.endpoint, (channel::MqttEndpoint{true, "broker", 8884}));
    EXPECT_EQ(settings.user, "console");
    EXPECT_EQ(settings.password, "s3cret");
    EXPECT_EQ(settings.caFile, "/etc/ca.pem");
    EXPECT_EQ(settings.topics, std::vector<std::string>{"tolvar/web-01/+/state"});
    EXPECT_EQ(noticeTopic(entry, "TOLVARAPP0002"), "tolvar/web-01/TOLVARAPP0002/notice");

    ::chmod(file.c_str(), 0644);
    try {
        brokerSettingsOf(entry, {});
        ADD_FAILURE() << "a password others may read is used";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("ﾊﾟｽﾜｰﾄﾞﾌｧｲﾙ「" + file + "」を使えません: ")) << error.what();
    }
    entry.url = "ftp://broker";
    EXPECT_THROW(brokerSettingsOf(entry, {}), std::runtime_error) << "the checks first";
}

}  // namespace
}  // namespace tolvar
