#pragma once
// What every libmosquitto client of the system does the same way: the
// library's start, and the login and TLS before connecting.
#include <string>

#include "channel/mqtt/broker_url.h"

struct mosquitto;

namespace tolvar::channel {

void initMosquitto();

// On a client not yet connected: the login (none when user is empty; refused
// over mqtt:// to another machine) and, for mqtts://, TLS checked against
// caFile or the system's certificates.
// Empty when done, else what is wrong.
std::string prepareClient(mosquitto* client, const MqttEndpoint& endpoint, const std::string& user,
                          const std::string& password, const std::string& caFile);

}  // namespace tolvar::channel
