#pragma once
// For tests and benchmarks: Debian's nginx serving a folder's files on a free
// port of 127.0.0.1, over plain HTTP or over TLS with a given certificate.
// Its configuration, logs and pid file live in a temporary folder of its own.
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/nginx_process.h"
#include "tests/support/temp_dir.h"

namespace tolvar::testing {

class StaticWebServer {
public:
    static bool installed() { return NginxProcess::installed(); }

    struct Tls {
        std::string certificate, key;
    };

    // workers: nginx's worker processes (a benchmark's peer may want more than one); port: 0 for a free one.
    explicit StaticWebServer(const std::filesystem::path& documentRoot, std::optional<Tls> tls = std::nullopt,
                             int workers = 1, int port = 0)
        : nginx_(dir_,
                 (tls ? "    ssl_certificate " + tls->certificate + ";\n    ssl_certificate_key " + tls->key + ";\n"
                      : std::string()) +
                     "    root " + documentRoot.string() + ";\n",
                 {.workers = workers, .connections = 4096, .tls = tls.has_value(), .port = port}) {}

    bool ready() const { return nginx_.ready(); }
    int port() const { return nginx_.port(); }
    // The master and its workers, for a benchmark that measures them.
    pid_t pid() const { return nginx_.pid(); }
    std::string url(const std::string& path, bool tls = false) const {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
    }

private:
    TempDir dir_;
    NginxProcess nginx_;
};

}  // namespace tolvar::testing
