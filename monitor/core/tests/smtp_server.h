/*
 * Runs smtp_test_server.py under /usr/bin/python3 as a forked child that records the messages it
 * accepts into a fresh folder under /tmp. The constructor blocks until the child's first output
 * line gives its port. The child's standard input is a pipe that only the parent holds open, and
 * closing it is how the destructor asks the child to stop. After a short wait the destructor kills
 * and reaps the child and deletes the folder. recorded, messageCount and emlPath read the
 * per-message files in that folder, and inspectMessage runs a second script over one of them and
 * returns everything it printed.
 */
#pragma once
// The mail tests' real SMTP server (aiosmtpd, mail/tests/smtp_test_server.py)
// as a child process on 127.0.0.1 without Qt, and the messages it recorded.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/loopback.h"

namespace tolvar::monitor::testing {

// Not copyable, because each object owns one child process, one pipe descriptor and one folder.
class SmtpServer {
public:
    // mode: "smtp", or a misbehaving peer ("silent", "hangup", "endless").
    explicit SmtpServer(const std::string& scriptFolder, const std::string& mode = "smtp") {
        // mkdtemp rewrites the six X's of this writable array in place, and the result becomes the
        // folder that is passed to the child.
        char pattern[] = "/tmp/tolvar-smtp-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        // toChild becomes the child's standard input; fromChild carries the child's standard
        // output back to the parent.
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        // In the child the unused pipe ends are closed; if the child kept toChild's write end,
        // closing it in the parent would never bring end-of-file.
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            const std::string script = scriptFolder + "/smtp_test_server.py";
            ::execl("/usr/bin/python3", "python3", script.c_str(), "--mode", mode.c_str(), "--record",
                    folder_.c_str(), "--limit", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // The only write end left open; the destructor closes it to end the server.
        stdin_ = toChild[1];
        FILE* out = ::fdopen(fromChild[0], "r");
        char line[64] = "";
        // The first line must begin with "PORT "; end-of-file, for example after a failed exec,
        // throws instead.
        if (!out || !std::fgets(line, sizeof line, out) || std::string(line).rfind("PORT ", 0) != 0)
            throw std::runtime_error("the test SMTP server did not start");
        // The digits after the prefix are parsed, and stoi stops at the newline: "PORT 40123\n"
        // gives 40123.
        port_ = std::stoi(line + 5);
        std::fclose(out);
    }
    ~SmtpServer() {
        ::close(stdin_);  // the server ends when its input closes
        int status = 0;
        // Up to 100 polls 20 ms apart, about two seconds, for the child to exit on its own.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        std::filesystem::remove_all(folder_);
    }
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    int port() const { return port_; }
    // The n-th accepted message's "from", "rcpt" (one a line) or "eml".
    std::string recorded(int n, const char* suffix) const {
        // A message that was never recorded opens no file and yields an empty string.
        std::ifstream in(folder_ + "/" + std::to_string(n) + "." + suffix, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int messageCount() const {
        int count = 0;
        // Only ".eml" files are counted, one for each accepted message; the "from" and "rcpt"
        // files beside them are not.
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path().extension() == ".eml") ++count;
        return count;
    }
    std::string emlPath(int n) const { return folder_ + "/" + std::to_string(n) + ".eml"; }

private:
    std::string folder_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

using tolvar::testing::RefusingPort;

// Python's email package reading a recorded message (mail/tests/inspect_message.py).
inline std::string inspectMessage(const std::string& scriptFolder, const std::string& path) {
    // The path is wrapped in single quotes for the shell, and 2>&1 puts the script's error output
    // into the returned text.
    const std::string command = "/usr/bin/python3 " + scriptFolder + "/inspect_message.py '" + path + "' 2>&1";
    std::string out;
    // If popen fails the result is simply empty; otherwise everything is read until fread returns
    // 0.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

}  // namespace tolvar::monitor::testing
