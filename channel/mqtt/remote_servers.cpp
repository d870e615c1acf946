/*
 * Keeps the list of remote brokers in the registry, one numbered subkey per server under
 * kServersKey, and turns an entry into what a broker watch needs. readRemoteServers sorts the
 * subkey names so that their zero-padded numbers give the written order. writeRemoteServers writes
 * subkeys 0001, 0002, … and then deletes every other subkey. checkRemoteServer returns the first
 * problem it finds as a message for the administrator. brokerSettingsOf runs that same check and
 * then reads the password file, throwing std::runtime_error on any problem. The topic helpers all
 * build on "<prefix>/<machine>".
 */
#include "channel/mqtt/remote_servers.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "channel/mqtt/rebirth.h"
#include "mail/core/password_file.h"
#include "platform/loopback_host.h"
#include "settings/registry_names.h"
#include "settings/server_values.h"

namespace tolvar {

namespace {

using namespace settings;

// Index 0 gives "0001", so the key is kServersKey\0001. The four-digit zero padding makes string
// order match numeric order for up to 9999 entries, which readRemoteServers relies on.
std::string subkeyOf(std::size_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "%04zu", index + 1);
    return std::string(kServersKey) + "\\" + name;
}

// + and # are MQTT wildcards; in a prefix or machine name they would make the built filters match
// other machines' topics.
bool hasWildcard(const std::string& text) { return text.find_first_of("+#") != std::string::npos; }

// Levels of a topic: none empty, so no "/" at either end nor two together.
bool wholeLevels(const std::string& text) {
    // For example, "a/b" passes, while "", "/a", "a/" and "a//b" are rejected.
    return !text.empty() && text.front() != '/' && text.back() != '/' && text.find("//") == std::string::npos;
}

}  // namespace

std::vector<settings::Broker> readRemoteServers(const Registry& registry) {
    std::vector<std::string> names = registry.subkeys(kServersKey);
    // Sorting the names written by subkeyOf restores the written order, whatever order the
    // registry lists them in.
    std::sort(names.begin(), names.end());
    std::vector<settings::Broker> servers;
    for (const std::string& name : names) {
        const std::string key = std::string(kServersKey) + "\\" + name;
        // A value that is missing is passed to readBroker as an empty string.
        servers.push_back(readBroker([&](const char* value) { return registry.getString(key, value).value_or(""); }));
    }
    return servers;
}

// Entries are written over the old ones before the rest goes, so a failure
// part way leaves every server of one list or the other.
void writeRemoteServers(Registry& registry, const std::vector<settings::Broker>& servers) {
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const std::string key = subkeyOf(i);
        writeBroker([&](const char* value, const std::string& text) { registry.setString(key, value, text); },
                    servers[i]);
    }
    // kept holds full keys, so each existing name below is compared after the same
    // "kServersKey\name" joining.
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < servers.size(); ++i) kept.push_back(subkeyOf(i));
    // Only subkeys beyond the new list remain to delete here. For example, going from 3 servers to
    // 2 overwrites 0001 and 0002, then deletes 0003.
    for (const std::string& name : registry.subkeys(kServersKey)) {
        const std::string key = std::string(kServersKey) + "\\" + name;
        if (std::find(kept.begin(), kept.end(), key) == kept.end()) registry.deleteKey(key);
    }
}

// The checks run in order, and the first one that fails decides the message.
std::string checkRemoteServer(const settings::Broker& server) {
    const auto endpoint = channel::parseMqttUrl(server.url);
    if (!endpoint)
        return "ﾌﾞﾛｰｶの URL「" + server.url + "」が正しくありません。mqtt://ﾎｽﾄ:ﾎﾟｰﾄ か mqtts://ﾎｽﾄ:ﾎﾟｰﾄ で指定してください。";
    if (hasWildcard(server.prefix) || !wholeLevels(server.prefix))
        return "ﾄﾋﾟｯｸの接頭辞「" + server.prefix + "」が正しくありません。+ と # は使えず、/ は名前の間にだけ置けます。";
    if (server.machine.empty()) return "ﾏｼﾝ名を入力してください。";
    if (hasWildcard(server.machine) || server.machine.find('/') != std::string::npos)
        return "ﾏｼﾝ名「" + server.machine + "」に + # / は使えません。";
    // Both paths are optional (empty means unset), but a path that is given must start with "/".
    for (const auto& [path, title] : {std::pair{&server.passwordFile, "ﾊﾟｽﾜｰﾄﾞﾌｧｲﾙ"}, {&server.caFile, "CAﾌｧｲﾙ"}}) {
        if (!path->empty() && path->front() != '/') return std::string(title) + "は / で始まる絶対ﾊﾟｽで指定してください。";
    }
    if (!server.user.empty()) {
        // As the engine: without TLS the password would cross the network readable.
        if (!endpoint->tls && !isLoopbackHost(endpoint->host))
            return "mqtt:// ではﾊﾟｽﾜｰﾄﾞが読める形でﾈｯﾄﾜｰｸを通るため、ﾛｸﾞｲﾝできません。mqtts:// を使ってください。";
        if (server.passwordFile.empty()) return "ﾛｸﾞｲﾝするにはﾊﾟｽﾜｰﾄﾞﾌｧｲﾙを指定してください。";
    }
    return {};
}

channel::BrokerWatchSettings brokerSettingsOf(const settings::Broker& server, std::vector<std::string> topics) {
    // Running the check first guarantees the URL parses, so the dereference of parseMqttUrl just
    // below cannot meet nullopt.
    if (const std::string problem = checkRemoteServer(server); !problem.empty()) throw std::runtime_error(problem);
    // The password is left empty here and filled only when there is a user to log in.
    channel::BrokerWatchSettings settings{*channel::parseMqttUrl(server.url), server.user, {}, server.caFile,
                                          std::move(topics)};
    if (!server.user.empty()) {
        std::string problem;
        const auto password =
            mail::readPasswordFile(server.passwordFile, problem, mail::PasswordFileAccess::OwnerOnly);
        if (!password) throw std::runtime_error("ﾊﾟｽﾜｰﾄﾞﾌｧｲﾙ「" + server.passwordFile + "」を使えません: " + problem);
        settings.password = *password;
    }
    return settings;
}

// With prefix "tolvar" and machine "m1" this gives "tolvar/m1/+/state", where + matches each
// engine's single-level id.
std::string stateTopicFilter(const settings::Broker& server) { return server.prefix + "/" + server.machine + "/+/state"; }
// For example, "tolvar/m1/rebirth".
std::string rebirthTopic(const settings::Broker& server) { return channel::rebirthTopic(server.prefix + "/" + server.machine); }

// For example, "tolvar/m1/<notifyId>/notice", one topic per engine identifier.
std::string noticeTopic(const settings::Broker& server, const std::string& notifyId) {
    return server.prefix + "/" + server.machine + "/" + notifyId + "/notice";
}

}  // namespace tolvar
