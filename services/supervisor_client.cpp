/*
 * Speaks the supervisor's line protocol as a ServiceControl. Each call builds a list of fields,
 * and ask opens a fresh Unix stream socket, sends the encoded line, reads up to a newline within
 * answerWait_, and turns an OK answer into its values and an ERR answer into the ServiceError it
 * carries. Lookups whose answer begins with a presence flag map "0" to nullopt. serviceControlFor
 * picks this client in machine mode and a local ServiceManager otherwise.
 */
#include "services/supervisor_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "services/service_manager.h"
#include "services/supervisor_protocol.h"
#include "platform/unique_fd.h"

namespace tolvar::services {

namespace {

using Clock = std::chrono::steady_clock;

// The flag that lookups put first: only "1" means the service exists; any other value, or no field
// at all, reads as absent.
bool present(const std::vector<std::string>& values) { return !values.empty() && values[0] == "1"; }

}  // namespace

SupervisorClient::SupervisorClient(std::filesystem::path socketPath, std::chrono::milliseconds answerWait)
    : socketPath_(std::move(socketPath)), answerWait_(answerWait) {}

void SupervisorClient::unavailable(const std::string& why) const {
    throw ServiceError(ServiceError::SupervisorUnavailable,
                       "the supervisor does not run: " + socketPath_.string() + ": " + why);
}

std::vector<std::string> SupervisorClient::ask(const std::vector<std::string>& request) const {
    const std::string path = socketPath_.string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL as well, hence >=; the memcpy copies that NUL
    // too.
    if (path.size() >= sizeof address.sun_path) unavailable("the path is too long for a socket");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) unavailable(std::strerror(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        unavailable(std::strerror(errno));
    }
    const std::string line = services::encodeLine(request);
    // Checked only after connect succeeds, so with no supervisor listening an oversized request
    // still fails as SupervisorUnavailable.
    if (line.size() > services::kMaxRequestBytes) {
        throw ServiceError(ServiceError::InvalidParameter, "the request is longer than the supervisor takes");
    }
    for (std::size_t sent = 0; sent < line.size();) {
        // MSG_NOSIGNAL makes a peer that has closed give EPIPE instead of a SIGPIPE that would end
        // this process.
        ssize_t n = ::send(fd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A refused peer is answered and dropped at once: its answer may still be there to read.
        if (n < 0) break;
        sent += static_cast<std::size_t>(n);
    }

    std::string answer;
    const auto deadline = Clock::now() + answerWait_;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The seconds in the message are whole: 30000 ms reads "30 s", 500 ms reads "0 s".
        if (left.count() <= 0) unavailable("no answer within " + std::to_string(answerWait_.count() / 1000) + " s");
        pollfd ready{fd.get(), POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) unavailable(std::strerror(errno));
        // A poll that timed out means the deadline has passed; looping back lets the check at the
        // top throw.
        if (polled == 0) continue;
        char buffer[4096];
        ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) unavailable(std::strerror(errno));
        if (n == 0) unavailable("the connection closed without an answer");
        answer.append(buffer, static_cast<std::size_t>(n));
        // Only the last byte received is looked at, so the answer ends with the first chunk that
        // ends in a newline; answer is never empty here because n > 0.
        if (answer.back() == '\n') break;
        // The size limit is checked only after a chunk that did not end the answer.
        if (answer.size() > services::kMaxAnswerBytes) unavailable("the answer is too long");
    }
    // The newline goes before decoding, since decodeLine rejects any raw newline.
    answer.pop_back();
    auto fields = services::decodeLine(answer);
    if (!fields || fields->empty()) unavailable("the answer is malformed");
    if ((*fields)[0] == "OK") return std::vector<std::string>(fields->begin() + 1, fields->end());
    // An ERR answer must carry exactly a code and a message; anything else is treated as no
    // supervisor.
    if ((*fields)[0] != "ERR" || fields->size() != 3) unavailable("the answer is malformed");
    long code = 0;
    const std::string& number = (*fields)[1];
    auto [at, error] = std::from_chars(number.data(), number.data() + number.size(), code);
    if (error != std::errc() || at != number.data() + number.size()) unavailable("the answer is malformed");
    throw ServiceError(static_cast<ServiceError::Code>(code), (*fields)[2]);
}

void SupervisorClient::create(std::string_view name, const std::vector<std::string>& command, std::string logFile,
                              StartType startType) {
    std::vector<std::string> request{"create", std::string(name),
                                     std::to_string(static_cast<std::uint32_t>(startType)), std::move(logFile)};
    request.insert(request.end(), command.begin(), command.end());
    // The supervisor runs in another folder: a relative program path is ours.
    if (!command.empty() && command[0].find('/') != std::string::npos) {
        // request[4] is the first command field, after verb, name, start type and log file. Only a
        // program given as a path, one containing a slash, is made absolute; a bare name is left
        // as it is.
        request[4] = std::filesystem::absolute(command[0]).lexically_normal().string();
    }
    // The values of the OK answer are not needed here.
    ask(request);
}

bool SupervisorClient::remove(std::string_view name) { return present(ask({"remove", std::string(name)})); }

std::vector<std::string> SupervisorClient::list() const { return ask({"list"}); }

std::optional<std::vector<std::string>> SupervisorClient::command(std::string_view name) const {
    auto values = ask({"command", std::string(name)});
    if (!present(values)) return std::nullopt;
    return std::vector<std::string>(values.begin() + 1, values.end());
}

std::optional<StartType> SupervisorClient::startType(std::string_view name) const {
    auto values = ask({"startType", std::string(name)});
    if (!present(values)) return std::nullopt;
    // Only the field "2" reads as Automatic; any other value, or a missing one, reads as Demand.
    return values.size() == 2 && values[1] == "2" ? StartType::Automatic : StartType::Demand;
}

std::optional<ServiceStatus> SupervisorClient::query(std::string_view name) const {
    auto values = ask({"query", std::string(name)});
    if (!present(values)) return std::nullopt;
    auto status = services::statusOfFields(values, 1);
    if (!status) unavailable("the answer is malformed");
    return status;
}

std::vector<std::pair<std::string, ServiceStatus>> SupervisorClient::queryAll() const {
    auto values = ask({"queryAll"});
    std::vector<std::pair<std::string, ServiceStatus>> all;
    constexpr std::size_t kGroup = 7;  // the name and its status
    // A count that is not a multiple of 7, say 13, means a cut group, so the whole answer is
    // refused before any group is read.
    if (values.size() % kGroup != 0) unavailable("the answer is malformed");
    for (std::size_t i = 0; i < values.size(); i += kGroup) {
        auto status = services::statusOfFields(values, i + 1);
        if (!status) unavailable("the answer is malformed");
        all.emplace_back(values[i], *status);
    }
    return all;
}

void SupervisorClient::start(std::string_view name) { ask({"start", std::string(name)}); }
void SupervisorClient::stop(std::string_view name) { ask({"stop", std::string(name)}); }
void SupervisorClient::pause(std::string_view name) { ask({"pause", std::string(name)}); }
void SupervisorClient::resume(std::string_view name) { ask({"resume", std::string(name)}); }

void SupervisorClient::startFor(std::string_view name, const std::string& by) { askFor("start", name, by); }
void SupervisorClient::stopFor(std::string_view name, const std::string& by) { askFor("stop", name, by); }

void SupervisorClient::askFor(const std::string& verb, std::string_view name, const std::string& by) {
    try {
        ask({verb, std::string(name), by});
    } catch (const ServiceError& error) {
        // Only InvalidParameter is retried, without the name; this also happens when the name
        // itself was refused, for instance one holding a control character. Every other error
        // passes through.
        if (error.code() != ServiceError::InvalidParameter) throw;
        ask({verb, std::string(name)});
    }
}

std::unique_ptr<ServiceControl> serviceControlFor(const Places& places, RegistryRoots& roots) {
    if (places.mode == PlacesMode::Machine) return std::make_unique<SupervisorClient>(supervisorSocketOf(places));
    return std::make_unique<ServiceManager>(roots.localMachine());
}

}  // namespace tolvar::services
