#pragma once
// The machine's supervisor at work: one listening socket, one request at a
// time, each peer checked before a byte of its request is read. It answers
// from the start, while the automatic services are still being started.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "monitor/supervisor/peer_policy.h"
#include "monitor/supervisor/refusal_report.h"
#include "services/service_control.h"
#include "platform/unique_fd.h"

namespace tolvar::supervisor {

class SupervisorServer {
public:
    // How long a client may take to send its request.
    static constexpr std::chrono::milliseconds kRequestWait{2000};

    using Log = std::function<void(const std::string& line)>;

    // Listens on socketPath (mode 0666: the policy decides, not the file's
    // mode). Throws std::runtime_error when another supervisor answers there
    // or the socket cannot be made.
    SupervisorServer(services::ServiceControl& services, std::filesystem::path socketPath, PeerPolicy policy, Log log);
    ~SupervisorServer();  // removes the socket
    SupervisorServer(const SupervisorServer&) = delete;
    SupervisorServer& operator=(const SupervisorServer&) = delete;

    // Serves until stopFd becomes readable (a signalfd).
    void run(int stopFd);

private:
    void serveOne(int client);

    services::ServiceControl& services_;
    std::filesystem::path socketPath_;
    PeerPolicy policy_;
    Log log_;
    RefusalReport refusals_;
    UniqueFd listener_;
};

}  // namespace tolvar::supervisor
