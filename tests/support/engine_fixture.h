#pragma once
// A whole monitoring installation in a temporary folder: the program folder
// with Pingra (a link to the built one) and its settings file, the registry,
// the runtime folder of the channel, a log folder and scripts that leave
// marker files. Nothing here may restart anything: the restart command is
// a script that appends a line to a file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "platform/ansi_text.h"
#include "platform/process.h"
#include "services/service_manager.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/settings_xml.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::monitor::testing {

using namespace std::chrono_literals;

class Installation {
public:
    // Every folder the programs started here look for is this installation's,
    // whatever the caller's environment names: a benchmark run from a shell
    // with its own TOLVAR_SETTINGS_DIR or TOLVAR_MODE measures these engines.
    Installation() {
        environment.set("TOLVAR_MODE", "account");
        environment.set("TOLVAR_REGISTRY_DIR", (dir.path() / "registry").string());
        environment.set("TOLVAR_SETTINGS_DIR", (dir.path() / "app").string());
        environment.set("TOLVAR_RUNTIME_DIR", runtime().string());
        environment.set("XDG_STATE_HOME", (dir.path() / "state").string());
        environment.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
        environment.set("TOLVAR_MAIL_RETRY_MS", "200");
        std::filesystem::create_symlink(PINGRA_PROGRAM, pingra());
    }
    ~Installation() {
        for (const auto& [name, status] : manager.queryAll()) {
            if (status.keeperPid > 0) ::kill(status.keeperPid, SIGKILL);
            if (status.pid > 0) ::kill(-status.pid, SIGKILL);
        }
    }

    std::string pingra() const { return (dir.path() / "app" / "Pingra").string(); }
    std::filesystem::path runtime() const { return dir.path() / "run"; }
    std::string logFolder() const { return (dir.path() / "log").string(); }
    std::string settingsFile() const { return (dir.path() / "app" / "SYSTEM201").string(); }

    void writeSettings(const std::vector<AppSpec>& apps) {
        // Replaced as the console replaces it: a new file renamed over the old one.
        writeAnsiText(settingsFile() + ".new", settingsXml(apps));
        std::filesystem::rename(settingsFile() + ".new", settingsFile());
    }
    void setRegistry(const std::string& name, const std::string& value) {
        registry.setString("SOFTWARE\\TARN\\TOLVAR", name, value);
    }
    // A script that appends its name to marker and prints a line.
    std::string markerScript(const std::string& name) {
        const std::string script = dir.file(name + ".sh");
        tolvar::testing::writeBytes(script, "#!/bin/sh\necho " + name + " >> " + marker(name) + "\necho " + name +
                                                " ran\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }
    std::string marker(const std::string& name) const { return dir.file(name + ".marker"); }
    int markerCount(const std::string& name) const {
        const std::string text = tolvar::testing::readBytes(marker(name));
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    ProcessResult run(std::vector<std::string> args, const std::string& program) {
        args.insert(args.begin(), program);
        return runProcess(args, 20s);
    }
    ProcessResult pingraRun(std::vector<std::string> args) { return run(std::move(args), pingra()); }

    // The journal of the period: every log file of the folder, in name order.
    std::string journal() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(logFolder())) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& file : files) text += readAnsiFile(file, OnInvalid::Replace);
        return text;
    }
    bool journalHas(const std::string& text) const { return journal().find(text) != std::string::npos; }
    std::string serviceLog(const std::string& name) const {
        return tolvar::testing::readBytes((dir.path() / "registry" / "services" / (name + ".log")).string());
    }
    // What the sanitizers said in the services' logs (empty in a plain build).
    std::string sanitizerReports() const {
        std::string reports;
        for (const std::string& name : manager.list()) {
            const std::string log = serviceLog(name);
            for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
                if (log.find(mark) != std::string::npos) reports += name + ":\n" + log;
        }
        return reports;
    }
    pid_t pidOf(const std::string& name) const {
        auto status = manager.query(name);
        return status ? status->pid : 0;
    }

    tolvar::testing::TempDir dir;
    tolvar::testing::ScopedEnvironment environment;  // given back after the programs were ended
    const bool foldersMade = [this] {
        for (const char* folder : {"app", "registry", "run", "log"}) std::filesystem::create_directories(dir.path() / folder);
        return true;
    }();
    Registry registry{(dir.path() / "registry" / "HKLM.db").string()};
    services::ServiceManager manager{registry};
};

}  // namespace tolvar::monitor::testing
