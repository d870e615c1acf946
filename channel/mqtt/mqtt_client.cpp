#include "channel/mqtt/mqtt_client.h"

#include <mosquitto.h>

#include <mutex>

#include "platform/loopback_host.h"

namespace tolvar::channel {

void initMosquitto() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string prepareClient(mosquitto* client, const MqttEndpoint& endpoint, const std::string& user,
                          const std::string& password, const std::string& caFile) {
    if (!user.empty()) {
        if (!endpoint.tls && !isLoopbackHost(endpoint.host))
            return "a login over mqtt:// to another machine would send the password readable: use mqtts://";
        const int rc = mosquitto_username_pw_set(client, user.c_str(), password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) return mosquitto_strerror(rc);
    }
    if (!endpoint.tls) return {};
    // The system's store as a folder: libmosquitto keeps its TLS context for
    // the next connect and then wants a CA file or folder, so with
    // MOSQ_OPT_TLS_USE_OS_CERTS alone every reconnect would fail.
    const int rc = caFile.empty() ? mosquitto_tls_set(client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                                  : mosquitto_tls_set(client, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    return rc == MOSQ_ERR_SUCCESS ? std::string() : mosquitto_strerror(rc);
}

}  // namespace tolvar::channel
