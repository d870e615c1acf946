#pragma once
// The real SMTP server of the mail tests (aiosmtpd, mail/tests/smtp_test_server.py)
// as a child process on 127.0.0.1, and the messages it recorded. No Qt, so
// that the engine's tests and benchmarks use it as the mail tests do.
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
#include <vector>

namespace tolvar::testing {

class SmtpTestServer {
public:
    // mode: "smtp", "script", or a misbehaving peer ("silent", "hangup",
    // "endless"); options: more options of the server ("--script", "--tls").
    explicit SmtpTestServer(const std::string& scriptFolder, const std::string& mode = "smtp",
                            const std::vector<std::string>& options = {}) {
        char pattern[] = "/tmp/tolvar-smtp-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        const std::string script = scriptFolder + "/smtp_test_server.py";
        std::vector<std::string> args = {"python3", script, "--mode", mode, "--record", folder_, "--limit", "600"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execv("/usr/bin/python3", argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        stdin_ = toChild[1];
        FILE* out = ::fdopen(fromChild[0], "r");
        char line[64] = "";
        const bool started = out && std::fgets(line, sizeof line, out) && std::string(line).rfind("PORT ", 0) == 0;
        if (out) std::fclose(out);
        if (!started) {
            stop();
            throw std::runtime_error("the test SMTP server did not start");
        }
        port_ = std::stoi(line + 5);
    }
    ~SmtpTestServer() { stop(); }
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    int port() const { return port_; }
    // The n-th accepted message's "from", "rcpt" (one a line), "auth" or "eml";
    // "<missing>" when it has none.
    std::string recorded(int n, const char* suffix) const {
        const std::string path = folder_ + "/" + std::to_string(n) + "." + suffix;
        return std::filesystem::exists(path) ? read(path) : "<missing>";
    }
    // What a scripted server received, message data included.
    std::string received() const { return read(folder_ + "/received.log"); }
    // The certificate a TLS server made itself.
    std::string certificatePath() const { return folder_ + "/cert.pem"; }
    std::string emlPath(int n) const { return folder_ + "/" + std::to_string(n) + ".eml"; }
    int messageCount() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path().extension() == ".eml") ++count;
        return count;
    }

private:
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void stop() {
        if (stdin_ >= 0) ::close(stdin_);  // the server ends when its input closes
        stdin_ = -1;
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        std::filesystem::remove_all(folder_);
    }

    std::string folder_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

// Python's email package reading a recorded message (mail/tests/inspect_message.py).
inline std::string inspectMessage(const std::string& scriptFolder, const std::string& path) {
    const std::string command = "/usr/bin/python3 " + scriptFolder + "/inspect_message.py '" + path + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

}  // namespace tolvar::testing
