#pragma once
// For tests and benchmarks: Debian's nginx serving a folder's files on a free
// port of 127.0.0.1, over plain HTTP or over TLS with a given certificate.
// Its configuration, logs and pid file live in a temporary folder of its own.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/loopback.h"
#include "tests/support/spawned_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::testing {

class StaticWebServer {
public:
    static constexpr const char* kNginx = "/usr/sbin/nginx";
    static bool installed() { return ::access(kNginx, X_OK) == 0; }

    struct Tls {
        std::string certificate, key;
    };

    // workers: nginx's worker processes (a benchmark's peer may want more than one); port: 0 for a free one.
    explicit StaticWebServer(const std::filesystem::path& documentRoot, std::optional<Tls> tls = std::nullopt,
                             int workers = 1, int port = 0)
        : port_(port) {
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
            if (port == 0) ::close(openLoopbackSocket(false, port_));
            writeConfig(documentRoot, tls, workers);
            nginx_.reset();
            nginx_ = std::make_unique<SpawnedProcess>(
                std::vector<std::string>{kNginx, "-p", dir_.path().string(), "-c", dir_.file("nginx.conf"), "-e",
                                         dir_.file("error.log")},
                dir_.file("nginx.out"));
            ready_ = waitFor([&] { return loopbackPortAccepts(port_); }, std::chrono::seconds(10));
        }
    }

    bool ready() const { return ready_; }
    int port() const { return port_; }
    // The master and its workers, for a benchmark that measures them.
    pid_t pid() const { return nginx_ ? nginx_->pid() : -1; }
    std::string url(const std::string& path, bool tls = false) const {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void writeConfig(const std::filesystem::path& root, const std::optional<Tls>& tls, int workers) const {
        std::filesystem::create_directories(dir_.path() / "temp");
        const std::string temp = dir_.file("temp");
        std::ofstream(dir_.file("nginx.conf"))
            << "daemon off;\n"
            << workerAccount()
            << "worker_processes " << workers << ";\n"
            << "pid " << dir_.file("nginx.pid") << ";\n"
            << "error_log " << dir_.file("error.log") << ";\n"
            << "events { worker_connections 4096; }\n"
            << "http {\n"
            << "  access_log off;\n"
            << "  client_body_temp_path " << temp << "/body;\n"
            << "  proxy_temp_path " << temp << "/proxy;\n"
            << "  fastcgi_temp_path " << temp << "/fastcgi;\n"
            << "  uwsgi_temp_path " << temp << "/uwsgi;\n"
            << "  scgi_temp_path " << temp << "/scgi;\n"
            << "  server {\n"
            << "    listen 127.0.0.1:" << port_ << (tls ? " ssl" : "") << ";\n"
            << (tls ? "    ssl_certificate " + tls->certificate + ";\n    ssl_certificate_key " + tls->key + ";\n" : "")
            << "    root " << root.string() << ";\n"
            << "  }\n"
            << "}\n";
    }

    // As root nginx's workers would be nobody, who cannot read the test's folders.
    static std::string workerAccount() {
        if (::geteuid() != 0) return "";
        const passwd* account = ::getpwuid(0);
        const group* primary = ::getgrgid(0);
        return "user " + std::string(account ? account->pw_name : "root") + " " + (primary ? primary->gr_name : "root") +
               ";\n";
    }

    TempDir dir_;
    std::unique_ptr<SpawnedProcess> nginx_;
    int port_ = 0;
    bool ready_ = false;
};

}  // namespace tolvar::testing
