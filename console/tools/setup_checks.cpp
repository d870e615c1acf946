/*
 * Runs TolvarTest's checks of a machine: registry stores, engine program, supervisor, notice
 * channel and mail server. Each check returns a CheckResult with a one-line detail. runSetupChecks
 * opens RegistryRoots from the options and calls the checks in a fixed order, catching exceptions
 * so that a failing check becomes an NG line and the rest still run. The mail check uses the
 * engine's own reading of the settings. It either logs in as the engine would or, with no user
 * set, connects and reads the SMTP greeting within one deadline. The registry check deletes its
 * trial key, and the supervisor check tries to remove its trial service.
 */
#include "console/tools/setup_checks.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "settings/registry_names.h"
#include "settings/server_values.h"
#include "console/core/program_names.h"
#include "mail/core/smtp_reply.h"
#include "monitor/core/send_mail.h"
#include "channel/channel.h"
#include "platform/process.h"
#include "services/service_manager.h"
#include "services/supervisor_client.h"
#include "platform/unique_fd.h"

namespace tolvar::console {

namespace {

using SteadyClock = std::chrono::steady_clock;

CheckResult passed(const char* name, std::string detail) { return {name, true, std::move(detail)}; }
CheckResult failed(const char* name, std::string detail) { return {name, false, std::move(detail)}; }

// The result is clamped at zero so poll gets 0 and returns at once. A negative time-out would make
// poll wait without limit.
std::chrono::milliseconds left(SteadyClock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()),
                    std::chrono::milliseconds(0));
}

// A socket connected to host:port, or -1 and the reason in why.
int connectWithin(const std::string& host, const std::string& port, SteadyClock::time_point deadline,
                  std::string& why) {
    // AF_UNSPEC lets getaddrinfo return both IPv4 and IPv6 addresses, and each is tried in turn
    // under the same deadline.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
        why = ::gai_strerror(error);
        return -1;
    }
    int connected = -1;
    // why starts as "no address" so an empty address list still has a reason. Each failed address
    // overwrites it, so the last failure is the one reported.
    why = "no address";
    for (addrinfo* at = found; at && connected < 0; at = at->ai_next) {
        // The socket is non-blocking so connect returns EINPROGRESS at once, and the wait is
        // bounded by poll against the shared deadline.
        UniqueFd fd(::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
        if (fd.get() < 0) continue;
        // EINPROGRESS means the connection is under way; any other error moves on to the next
        // address.
        if (::connect(fd.get(), at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) {
            why = std::strerror(errno);
            continue;
        }
        pollfd waiting{fd.get(), POLLOUT, 0};
        // Writability means connect has finished, with success or failure. A result of 0 is the
        // time-out, and a negative one is a poll error.
        if (::poll(&waiting, 1, static_cast<int>(left(deadline).count())) <= 0) {
            why = "no answer in time";
            continue;
        }
        // SO_ERROR holds the outcome of the non-blocking connect; 0 means it connected.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
            why = std::strerror(error);
            continue;
        }
        // The socket is duplicated because UniqueFd closes the original when the iteration ends.
        // The caller owns the duplicate, which shares the non-blocking flag, so readGreeting polls
        // before each read. A value of 0 or more ends the loop.
        connected = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    }
    ::freeaddrinfo(found);
    // -1 when no address connected, with why holding the last reason.
    return connected;
}

// The server's greeting up to its last line; empty when none came in time.
std::string readGreeting(int fd, SteadyClock::time_point deadline, std::optional<mail::SmtpReplyLine>& last) {
    constexpr std::size_t kLimit = 4096;  // a greeting longer than this is no greeting
    std::string received;
    while (received.size() < kLimit) {
        // Each pass rescans from the start, because a read may complete a line that was partial
        // before. For "220-a\r\n220 b\r\n", the first line is not last and the second is, so last
        // is set and "220 b" is returned.
        for (std::size_t start = 0, end; (end = received.find("\r\n", start)) != std::string::npos; start = end + 2) {
            auto line = mail::parseReplyLine(std::string_view(received).substr(start, end - start));
            // A line that is no reply ends the reading. It is returned as what the server said,
            // with last left empty, so the caller reports "no greeting".
            if (!line) return received.substr(start, end - start);
            if (line->last) {
                last = line;
                return received.substr(start, end - start);
            }
        }
        pollfd waiting{fd, POLLIN, 0};
        // On a time-out or poll error, whatever arrived is returned, a partial line included, with
        // last still unset.
        if (::poll(&waiting, 1, static_cast<int>(left(deadline).count())) <= 0) return received;
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // read gives 0 when the server closes and a negative value on error; both end the wait.
        if (got <= 0) return received;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    // With 4096 bytes and no last line, only the first 80 characters are kept for the report.
    return received.substr(0, 80);
}

}  // namespace

std::string reportLine(const CheckResult& result) {
    // For example "OK  ﾚｼﾞｽﾄﾘ: /path" or "NG  ﾒｰﾙｻｰﾊﾞ: host:25: 554 no service", with two spaces
    // after the status.
    return std::string(result.ok ? "OK" : "NG") + "  " + result.name + ": " + result.detail;
}

CheckResult checkRegistry(RegistryRoots& roots, PlacesMode mode) {
    constexpr const char* kName = "ﾚｼﾞｽﾄﾘ";
    try {
        // The machine's stores are made by the package and the console, never by a check.
        const bool machineWide = mode == PlacesMode::Machine;
        // This is checked before localMachine() opens the store, so the check itself makes no
        // machine store.
        if (machineWide && !std::filesystem::exists(roots.storePath(RegistryRoot::LocalMachine)))
            return failed(kName, roots.storePath(RegistryRoot::LocalMachine) + ": no store yet; the console makes it");
        Registry& machine = roots.localMachine();
        // In account mode the user store is always opened, so it must open. On the machine it is
        // opened only when it exists, so nothing is made in the caller's home.
        if (!machineWide || std::filesystem::exists(roots.storePath(RegistryRoot::CurrentUser))) roots.currentUser();
        const std::string key = std::string(settings::kRegKey) + "\\" + kSetupTestName;
        // The key is deleted before readBack is judged, so the trial key is not left behind when
        // the value fails to read back.
        machine.setString(key, "Check", "1");
        const bool readBack = machine.getString(key, "Check") == "1";
        machine.deleteKey(key);
        if (!readBack) return failed(kName, "a value written to " + machine.databasePath() + " did not read back");
        return passed(kName, roots.folder());
    } catch (const std::exception& error) {
        // Any exception from opening, writing or deleting becomes an NG line headed by the
        // registry folder.
        return failed(kName, roots.folder() + ": " + error.what());
    }
}

CheckResult checkEngine(const std::string& appPath) {
    constexpr const char* kName = "監視ﾌﾟﾛｸﾞﾗﾑ";
    const std::string program = appPath + kEngineProgram;
    // resolveProgram yields a value only for a program that can run; otherwise whyNotRunnable
    // gives the reason.
    if (resolveProgram(program)) return passed(kName, program);
    return failed(kName, program + ": " + whyNotRunnable(program));
}

CheckResult checkSupervisor(services::ServiceControl& services) {
    constexpr const char* kName = "ｻｰﾋﾞｽ管理";
    // sleep with "30" gives a trial service that runs long enough to be seen Running and then be
    // stopped.
    const auto sleeper = resolveProgram("sleep");
    if (!sleeper) return failed(kName, "the program sleep for the trial service: " + whyNotRunnable("sleep"));
    // Polls every 50 ms for up to 15 s. A service the manager no longer knows counts as stopped.
    auto stopped = [&services] {
        for (auto deadline = SteadyClock::now() + std::chrono::seconds(15); SteadyClock::now() < deadline;) {
            const auto status = services.query(kSetupTestName);
            if (!status || status->currentState == services::ServiceState::Stopped) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // Stops the trial service if it is not stopped, waits, and removes it. Exceptions are
    // swallowed so cleanup never replaces the error being reported.
    auto cleanUp = [&] {
        try {
            if (const auto status = services.query(kSetupTestName); status && status->currentState != services::ServiceState::Stopped) {
                services.stop(kSetupTestName);
            }
            stopped();
            services.remove(kSetupTestName);
        } catch (const std::exception&) {
            // Reported by the check itself; a trial service left behind is named in its line.
        }
    };
    try {
        // The first cleanUp clears a trial service left registered earlier, so create does not
        // meet a duplicate.
        cleanUp();  // one left over by a run that was interrupted
        // Its log would be left in the machine's folder: it writes nothing worth keeping.
        services.create(kSetupTestName, {*sleeper, "30"}, "/dev/null");
        services.start(kSetupTestName);
        const auto status = services.query(kSetupTestName);
        // There is a single query right after start: the service must already report Running at
        // that moment.
        if (!status || status->currentState != services::ServiceState::Running) {
            cleanUp();
            return failed(kName, std::string("the trial service ") + kSetupTestName + " did not run");
        }
        services.stop(kSetupTestName);
        if (!stopped()) {
            return failed(kName, std::string("the trial service ") + kSetupTestName + " did not stop");
        }
        services.remove(kSetupTestName);
        // The count is taken after the trial service is removed, so it counts only the other
        // registered services.
        const auto count = services.list().size();
        return passed(kName, "a trial service started and stopped; " + std::to_string(count) + " service(s) registered");
    } catch (const std::exception& error) {
        cleanUp();
        return failed(kName, error.what());
    }
}

CheckResult checkChannel(const std::filesystem::path& runtimeFolder, PlacesMode mode) {
    constexpr const char* kName = "通知経路";
    try {
        // Listener and sender use the same access, which on the machine means the machine's
        // accounts and groups.
        const channel::Access access = channel::accessFor(mode);
        // The listener exists before the send, so the notice has an endpoint to arrive at when
        // receiveFor waits.
        channel::Listener listener(kSetupTestName, runtimeFolder, access);
        channel::Sender sender(runtimeFolder, access);
        // The notice carries this process's id and is compared whole with what arrives, so a stray
        // notice does not pass.
        const auto sent = channel::notice("setup", "check", std::to_string(::getpid()));
        sender.send(kSetupTestName, sent);
        const auto received = listener.receiveFor(std::chrono::seconds(2));
        if (!received || *received != sent) return failed(kName, runtimeFolder.string() + ": a notice sent did not arrive");
        return passed(kName, runtimeFolder.string());
    } catch (const std::exception& error) {
        return failed(kName, error.what());
    }
}

namespace {

// The server at host:port greets with a 2xx reply within the time-out.
CheckResult checkGreeting(const char* name, const std::string& host, const std::string& port,
                          std::chrono::milliseconds timeout) {
    const std::string where = host + ":" + port;
    // One deadline covers both the connect and the greeting, so the whole check takes about the
    // time-out at most.
    const auto deadline = SteadyClock::now() + timeout;
    std::string why;
    const UniqueFd fd(connectWithin(host, port, deadline, why));
    if (fd.get() < 0) return failed(name, where + ": " + why);
    std::optional<mail::SmtpReplyLine> greeting;
    const std::string said = readGreeting(fd.get(), deadline, greeting);
    // Without a last line the report is "no greeting", followed by any partial text received.
    if (!greeting) return failed(name, where + ": no greeting" + (said.empty() ? std::string() : ": " + said));
    constexpr std::string_view kQuit = "QUIT\r\n";
    // QUIT is sent whatever the reply code, and its result is ignored. MSG_NOSIGNAL avoids SIGPIPE
    // if the server has already closed.
    [[maybe_unused]] const ssize_t ignored = ::send(fd.get(), kQuit.data(), kQuit.size(), MSG_NOSIGNAL);
    // 220 / 100 is 2 and passes. 554 / 100 is 5 and fails with the server's line as detail.
    if (greeting->code / 100 != 2) return failed(name, where + ": " + said);
    return passed(name, where + ": " + said);
}

// When this account may not read the password file (the engine's account's
// alone), says so and how to run the check as that account; nothing when it
// may, or when the file has another fault the login will name.
std::optional<std::string> passwordFileNotOurs(const std::string& passwordFile, const std::string& program) {
    // AT_EACCESS checks with the effective ids, which the process's own opens use. An empty path
    // or a readable file gives no advice.
    if (passwordFile.empty() || ::faccessat(AT_FDCWD, passwordFile.c_str(), R_OK, AT_EACCESS) == 0) return std::nullopt;
    const int error = errno;
    // Only permission errors get advice; a missing file or other fault is left for the login to
    // report.
    if (error != EACCES && error != EPERM) return std::nullopt;
    // The engine's password file is its account's alone, so its owner is that
    // account; a folder closed to us hides the owner too.
    std::string owner = machine::kAccount;
    struct stat status {};
    if (::stat(passwordFile.c_str(), &status) == 0) {
        // The owner is named from the uid, or given as the plain number when it has no passwd
        // entry.
        if (const passwd* account = ::getpwuid(status.st_uid)) owner = account->pw_name;
        else owner = std::to_string(status.st_uid);
    }
    return "the password file " + passwordFile + " cannot be read by this account (" + std::strerror(error) +
           "); run the check as " + owner + ", the account the engine runs as: sudo -u " + owner + " " + program +
           ", or as root: runuser -u " + owner + " -- " + program;
}

}  // namespace

CheckResult checkMailServer(Registry& localMachine, std::chrono::milliseconds timeout, const std::string& program) {
    constexpr const char* kName = "ﾒｰﾙｻｰﾊﾞ";
    // The engine's own reading of the values, "25" for a port never set included.
    settings::MailServer settings;
    try {
        // A value the engine would reject throws here, and its message becomes the NG detail.
        settings = settings::readMailServer(localMachine);
    } catch (const std::exception& error) {
        return failed(kName, error.what());
    }
    const std::string& host = settings.host;
    const std::string& port = settings.port;
    if (host.empty()) return failed(kName, "no server set (その他 → ﾒｰﾙｻｰﾊﾞ設定)");
    // The engine sends nothing then: a greeting would pass for a working server.
    if (!settings.tls) return failed(kName, settings::unusableTlsText(settings));
    const std::string where = host + ":" + port;
    if (!settings.user.empty()) {
        // An administrator may not read the engine's password: the server is
        // still worth a greeting, the login is left to its account.
        if (const auto advice = passwordFileNotOurs(settings.passwordFile, program)) {
            // The greeting is still tried, but the result is forced to NG and the advice is
            // appended after the server's line.
            CheckResult greeted = checkGreeting(kName, host, port, timeout);
            greeted.ok = false;
            greeted.detail += "; the login as " + settings.user + " was not checked: " + *advice;
            return greeted;
        }
        // As the engine will: TLS as set, the password from its file, then the login.
        const monitor::SendOutcome login = monitor::checkMailLogin(settings, {timeout, timeout});
        // login.answer carries the server's refusal, for example a 535 reply to a wrong password.
        if (!login.ok()) return failed(kName, where + ": " + login.answer);
        return passed(kName, where + ": logged in as " + settings.user);
    }
    // With no user set, a 2xx greeting is all that is checked.
    return checkGreeting(kName, host, port, timeout);
}

std::vector<CheckResult> runSetupChecks(const SetupCheckOptions& options) {
    Places places;
    places.mode = options.mode;
    places.machineStore = options.registryFolder;
    // On the machine the caller's own store is in a separate folder; in account mode both roots
    // use one folder.
    places.userStore = options.mode == PlacesMode::Machine ? options.userRegistryFolder : options.registryFolder;
    RegistryRoots roots(places);
    std::vector<CheckResult> results{checkRegistry(roots, options.mode), checkEngine(options.appPath)};
    // This is computed before the mail check, because that check's localMachine() would open the
    // machine store, which this check must not make.
    const bool noMachineStore = !results.front().ok && options.mode == PlacesMode::Machine &&
                                !std::filesystem::exists(roots.storePath(RegistryRoot::LocalMachine));
    try {
        if (options.mode == PlacesMode::Account) {
            // In account mode the services are managed over the machine store. On the machine, a
            // client talks to the supervisor socket under the runtime folder.
            services::ServiceManager services(roots.localMachine());
            results.push_back(checkSupervisor(services));
        } else {
            Places machine;
            machine.mode = PlacesMode::Machine;
            machine.runtime = options.runtimeFolder;
            services::SupervisorClient services(supervisorSocketOf(machine));
            results.push_back(checkSupervisor(services));
        }
    } catch (const std::exception& error) {
        // A manager or client that cannot be made still gives the supervisor line an NG.
        results.push_back(failed("ｻｰﾋﾞｽ管理", error.what()));
    }
    results.push_back(checkChannel(options.runtimeFolder, options.mode));
    try {
        // Throwing routes to the same catch, so the mail line says "no store yet" without opening
        // the store.
        if (noMachineStore) throw RegistryError(roots.storePath(RegistryRoot::LocalMachine) + ": no store yet");
        // The program path passed here is the one the advice for another account names.
        results.push_back(checkMailServer(roots.localMachine(), options.mailTimeout, options.appPath + kSetupTestProgram));
    } catch (const std::exception& error) {
        results.push_back(failed("ﾒｰﾙｻｰﾊﾞ", error.what()));
    }
    return results;
}

}  // namespace tolvar::console
