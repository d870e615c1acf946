#pragma once
// For tests: a real web server for PHP pages, Debian's nginx in front of
// php-fpm, on a free port of 127.0.0.1. Its configuration, pid files, logs
// and sockets live in a temporary folder of its own; both run as the test's
// account and end with the fixture. The pool's TOLVAR_RUNTIME_DIR names the
// runtime folder the pages send their datagrams to.
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/loopback.h"
#include "tests/support/nginx_process.h"
#include "tests/support/spawned_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::testing {

class PhpWebServer {
public:
        // The php-fpm program of this machine (Debian names it by version), or empty.
    static std::string phpFpmProgram() {
        glob_t found{};
        std::string program;
        if (::glob("/usr/sbin/php-fpm*", 0, nullptr, &found) == 0 && found.gl_pathc > 0) program = found.gl_pathv[0];
        ::globfree(&found);
        return program;
    }
    // What this machine lacks to run the server; empty when nothing.
    static std::string missing() {
        std::string what;
        if (!NginxProcess::installed()) what += "nginx ";
        if (phpFpmProgram().empty()) what += "php-fpm ";
        return what;
    }

    // Serves documentRoot at http://127.0.0.1:port/; ready() tells whether it answers.
    PhpWebServer(const std::filesystem::path& documentRoot, const std::filesystem::path& runtimeFolder) {
        writePhpFpmConfig(runtimeFolder);
        phpFpm_ = std::make_unique<SpawnedProcess>(
            std::vector<std::string>{phpFpmProgram(), "--nodaemonize", "--allow-to-run-as-root", "--fpm-config",
                                     dir_.file("php-fpm.conf")},
            dir_.file("php-fpm.out"));
        if (waitFor([&] { return connectsTo(fastCgiSocket()); }, std::chrono::seconds(10)))
            nginx_.emplace(dir_, serverDirectives(documentRoot), NginxProcess::Options{.accessLog = true});
    }
    // nginx first: no request reaches a pool that is going.
    ~PhpWebServer() {
        nginx_.reset();
        phpFpm_.reset();
    }
    PhpWebServer(const PhpWebServer&) = delete;
    PhpWebServer& operator=(const PhpWebServer&) = delete;

    bool ready() const { return nginx_ && nginx_->ready(); }
    int port() const { return nginx_ ? nginx_->port() : 0; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
    // The servers' own logs and what PHP reported, for a failing test's message.
    std::string logs() const {
        std::string all;
        for (const char* name : {"nginx-error.log", "nginx-access.log", "php-fpm.log", "php-errors.log"}) {
            all += std::string("--- ") + name + "\n" + readBytes(dir_.file(name));
        }
        return all;
    }

private:
    static std::string accountName() {
        const passwd* account = ::getpwuid(::geteuid());
        return account ? account->pw_name : std::to_string(::geteuid());
    }
    static std::string groupName() {
        const group* primary = ::getgrgid(::getegid());
        return primary ? primary->gr_name : std::to_string(::getegid());
    }
    std::string fastCgiSocket() const { return dir_.file("php-fpm.sock"); }

    void writePhpFpmConfig(const std::filesystem::path& runtimeFolder) const {
        std::ofstream(dir_.file("php-fpm.conf"))
            << "[global]\n"
            << "pid = " << dir_.file("php-fpm.pid") << "\n"
            << "error_log = " << dir_.file("php-fpm.log") << "\n"
            << "daemonize = no\n"
            << "[tolvar]\n"
            // As root the pool needs an account; as anyone else it runs as that one.
            << (::geteuid() == 0 ? "user = " + accountName() + "\ngroup = " + groupName() + "\n" : "")
            << "listen = " << fastCgiSocket() << "\n"
            << "listen.mode = 0600\n"
            << "pm = static\n"
            << "pm.max_children = 2\n"
            << "clear_env = yes\n"
            << "env[TOLVAR_RUNTIME_DIR] = " << runtimeFolder.string() << "\n"
            << "php_admin_flag[log_errors] = on\n"
            << "php_admin_value[error_log] = " << dir_.file("php-errors.log") << "\n";
    }

    // PHP pages through the pool's socket, other files as they are.
    std::string serverDirectives(const std::filesystem::path& documentRoot) const {
        std::ostringstream directives;
        directives
            << "    root " << documentRoot.string() << ";\n"
            << "    location ~ \\.php$ {\n"
            << "      try_files $uri =404;\n"
            << "      fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;\n"
            << "      fastcgi_param SCRIPT_NAME $fastcgi_script_name;\n"
            << "      fastcgi_param QUERY_STRING $query_string;\n"
            << "      fastcgi_param REQUEST_METHOD $request_method;\n"
            << "      fastcgi_param REQUEST_URI $request_uri;\n"
            << "      fastcgi_param SERVER_PROTOCOL $server_protocol;\n"
            << "      fastcgi_param REMOTE_ADDR $remote_addr;\n"
            << "      fastcgi_pass unix:" << fastCgiSocket() << ";\n"
            << "    }\n";
        return directives.str();
    }

    static bool connectsTo(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }
    TempDir dir_;
    std::unique_ptr<SpawnedProcess> phpFpm_;
    std::optional<NginxProcess> nginx_;
};

}  // namespace tolvar::testing
