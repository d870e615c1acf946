#pragma once
// The servers whose engines are watched through their MQTT brokers, a subkey
// each under kServersKey: the console keeps its administrator's list in HKCU,
// tolvar-web the machine's in HKLM, in the same form. The password stays in a
// file of the reader's; only its path is kept.
#include <string>
#include <vector>

#include "channel/mqtt/broker_watch.h"
#include "platform/registry.h"
#include "settings/server_values.h"

namespace tolvar {

// Each server is known by its engines' broker (settings::Broker), as they have it in their registry.
// In the order they were written; a missing prefix is "tolvar".
std::vector<settings::Broker> readRemoteServers(const Registry& registry);
// Replaces the stored list.
void writeRemoteServers(Registry& registry, const std::vector<settings::Broker>& servers);

// Empty when the entry can be used, else what the administrator is told.
std::string checkRemoteServer(const settings::Broker& server);

// What a watch of the server's topics needs: the login with its password read
// from its file. Throws std::runtime_error telling the administrator why not.
channel::BrokerWatchSettings brokerSettingsOf(const settings::Broker& server, std::vector<std::string> topics);

// <prefix>/<machine>/+/state: the retained state of each of its engines.
std::string stateTopicFilter(const settings::Broker& server);
// Where its engines are asked to publish their states again.
std::string rebirthTopic(const settings::Broker& server);
std::string noticeTopic(const settings::Broker& server, const std::string& notifyId);

}  // namespace tolvar
