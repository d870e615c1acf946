#pragma once
// For tests and benchmarks: Debian's nginx on a port of 127.0.0.1, with its
// configuration, pid file, logs and temporary files in a folder of the
// caller's. The caller gives what goes inside "server { }" after the listen
// line; a free port that another program takes first is tried again.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/loopback.h"
#include "tests/support/spawned_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::testing {

class NginxProcess {
public:
    static constexpr const char* kProgram = "/usr/sbin/nginx";
    static bool installed() { return ::access(kProgram, X_OK) == 0; }

    struct Options {
        int workers = 1;
        int connections = 64;
        bool accessLog = false;  // nginx-access.log in the folder
        bool tls = false;        // the listen line says ssl; the certificate goes in the server's directives
        int port = 0;            // 0: a free one
    };

    // serverDirectives: the server's directives after its listen line.
    NginxProcess(const TempDir& dir, const std::string& serverDirectives, Options options) : dir_(dir), port_(options.port) {
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
            if (options.port == 0) ::close(openLoopbackSocket(false, port_));
            writeConfig(serverDirectives, options);
            nginx_.reset();
            nginx_ = std::make_unique<SpawnedProcess>(
                std::vector<std::string>{kProgram, "-p", dir_.path().string(), "-c", dir_.file("nginx.conf"), "-e",
                                         dir_.file("nginx-error.log")},
                dir_.file("nginx.out"));
            ready_ = waitFor([&] { return loopbackPortAccepts(port_); }, std::chrono::seconds(10));
        }
    }

    bool ready() const { return ready_; }
    int port() const { return port_; }
    // The master, whose workers are its children.
    pid_t pid() const { return nginx_ ? nginx_->pid() : -1; }

private:
    void writeConfig(const std::string& serverDirectives, const Options& options) const {
        std::filesystem::create_directories(dir_.path() / "temp");
        const std::string temp = dir_.file("temp");
        std::ofstream(dir_.file("nginx.conf"))
            // As root nginx's workers would be nobody, who cannot read the test's folders.
            << (::geteuid() == 0 ? "user root root;\n" : "")
            << "daemon off;\n"
            << "worker_processes " << options.workers << ";\n"
            << "pid " << dir_.file("nginx.pid") << ";\n"
            << "error_log " << dir_.file("nginx-error.log") << ";\n"
            << "events { worker_connections " << options.connections << "; }\n"
            << "http {\n"
            << "  access_log " << (options.accessLog ? dir_.file("nginx-access.log") : std::string("off")) << ";\n"
            << "  client_body_temp_path " << temp << "/body;\n"
            << "  proxy_temp_path " << temp << "/proxy;\n"
            << "  fastcgi_temp_path " << temp << "/fastcgi;\n"
            << "  uwsgi_temp_path " << temp << "/uwsgi;\n"
            << "  scgi_temp_path " << temp << "/scgi;\n"
            << "  server {\n"
            << "    listen 127.0.0.1:" << port_ << (options.tls ? " ssl" : "") << ";\n"
            << serverDirectives << "  }\n"
            << "}\n";
    }

    const TempDir& dir_;
    std::unique_ptr<SpawnedProcess> nginx_;
    int port_ = 0;
    bool ready_ = false;
};

}  // namespace tolvar::testing
