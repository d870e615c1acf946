#pragma once
// The test web server: serves the virtual roots' folders on loopback, one
// thread per connection, and plays the test pages.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "channel/access.h"
#include "platform/registry.h"

namespace tolvar::testweb {

struct ServerOptions {
    int port = 8080;                                 // 0: any free port
    std::chrono::milliseconds answerWait{5000};      // how long a test page waits for the engine
    std::chrono::milliseconds headWait{10000};       // how long a connection may take to send its head
    std::filesystem::path runtimeFolder;             // of the notice channel
    channel::Access channelAccess;                   // who may take part in it
    std::string registryFolder;                      // the stores holding the virtual roots
};

class Server {
public:
    // Binds 127.0.0.1:port; throws std::runtime_error saying why it cannot.
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    // Serves until stop is set (checked several times a second), then waits
    // a little for the requests in progress.
    void run(const std::atomic<bool>& stop);

private:
    void handle(int client);
    std::string playTestPage(const std::string& notifyId, const std::string& query);

    ServerOptions options_;
    RegistryRoots registry_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int> active_{0};
    std::atomic<bool> stopping_{false};
    std::mutex registryMutex_;
    std::mutex clientsMutex_;
    std::set<int> clients_;  // connections in progress, shut down on stop
};

// Connections served at once; more are answered "503" at once.
inline constexpr int kMaxConnections = 64;

}  // namespace tolvar::testweb
