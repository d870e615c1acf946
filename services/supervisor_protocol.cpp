/*
 * Defines the supervisor's wire format and its serving side. A request or an answer is one line of
 * tab-separated fields with backslash escapes; serveRequest decodes a line, dispatches its verb to
 * a ServiceControl in answer, and encodes the result as an OK line, or any failure as an ERR line
 * with a code and a message. A status travels as six decimal fields, written by statusFields and
 * read back with range checks by statusOfFields.
 */
#include "services/supervisor_protocol.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tolvar::services {

namespace {

// The fields in the order statusFields writes them: state, check point, wait hint, pid, keeper
// pid, type.
constexpr std::size_t kStatusFieldCount = 6;

// An unsigned decimal that fits T; nullopt for anything else.
template <typename T>
std::optional<T> numberOf(const std::string& text) {
    unsigned long long value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    // A sign, a space, trailing text, or a value above T's maximum, such as 2147483648 for int,
    // all fail.
    if (text.empty() || error != std::errc() || at != end || value > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(value);
}

// Caught by serveRequest and answered as InvalidParameter.
class BadRequest : public std::exception {};

const std::string& argument(const std::vector<std::string>& fields, std::size_t index) {
    if (index >= fields.size()) throw BadRequest();
    return fields[index];
}

void expectCount(const std::vector<std::string>& fields, std::size_t count) {
    if (fields.size() != count) throw BadRequest();
}

// A name for one journal line: no control character, so it cannot forge another.
bool isAuthor(const std::string& text) {
    // Rejects empty text, bytes below 0x20 and DEL; bytes above 0x7f pass because of the unsigned
    // cast.
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

std::vector<std::string> answer(const std::vector<std::string>& request, ServiceControl& services,
                                const RequestJournal& journal) {
    const std::string& verb = argument(request, 0);
    if (verb == "list") {
        expectCount(request, 1);
        std::vector<std::string> fields{"OK"};
        for (auto& name : services.list()) fields.push_back(std::move(name));
        return fields;
    }
    if (verb == "queryAll") {
        expectCount(request, 1);
        std::vector<std::string> fields{"OK"};
        for (auto& [name, status] : services.queryAll()) {
            fields.push_back(std::move(name));
            for (auto& field : statusFields(status)) fields.push_back(std::move(field));
        }
        return fields;
    }
    if (verb == "create") {
        // create carries the verb, name, start type and log file, then the command, which may be
        // empty.
        if (request.size() < 4) throw BadRequest();
        auto start = numberOf<std::uint32_t>(request[2]);
        // A start type that is not a number gives nullopt, which equals neither value, so *start
        // below is always set.
        if (start != static_cast<std::uint32_t>(StartType::Automatic) &&
            start != static_cast<std::uint32_t>(StartType::Demand))
            throw BadRequest();
        services.create(request[1], std::vector<std::string>(request.begin() + 4, request.end()), request[3],
                        static_cast<StartType>(*start));
        return {"OK"};
    }
    // Only the three-field form carries an author; the two-field start and stop fall through to
    // the end of the function.
    if ((verb == "start" || verb == "stop") && request.size() == 3) {
        if (!isAuthor(request[2])) throw BadRequest();
        if (verb == "start") services.start(request[1]);
        else services.stop(request[1]);
        // A failed start or stop throws before this, so only a request that succeeded is
        // journaled; an empty journal records nothing.
        if (journal) journal(verb + " of " + request[1] + " asked by " + request[2]);
        return {"OK"};
    }
    // Every verb that remains takes exactly one name; an unknown verb with another count is also a
    // bad request.
    expectCount(request, 2);
    const std::string& name = request[1];
    // "1" when a service was removed, "0" when there was none.
    if (verb == "remove") return {"OK", services.remove(name) ? "1" : "0"};
    if (verb == "command") {
        auto command = services.command(name);
        if (!command) return {"OK", "0"};
        std::vector<std::string> fields{"OK", "1"};
        fields.insert(fields.end(), command->begin(), command->end());
        return fields;
    }
    if (verb == "startType") {
        auto type = services.startType(name);
        if (!type) return {"OK", "0"};
        return {"OK", "1", std::to_string(static_cast<std::uint32_t>(*type))};
    }
    if (verb == "query") {
        auto status = services.query(name);
        if (!status) return {"OK", "0"};
        std::vector<std::string> fields{"OK", "1"};
        for (auto& field : statusFields(*status)) fields.push_back(std::move(field));
        return fields;
    }
    if (verb == "start") services.start(name);
    else if (verb == "stop") services.stop(name);
    else if (verb == "pause") services.pause(name);
    else if (verb == "resume") services.resume(name);
    else throw BadRequest();
    return {"OK"};
}

}  // namespace

// Each field's backslash, tab, newline and carriage return are escaped, so the only raw tabs
// separate fields and the one raw newline ends the line: {"a\tb", "c"} becomes a\tb, a tab, c and
// a newline.
std::string encodeLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += '\t';
        for (char c : fields[i]) {
            switch (c) {
                case '\\': line += "\\\\"; break;
                case '\t': line += "\\t"; break;
                case '\n': line += "\\n"; break;
                case '\r': line += "\\r"; break;
                default: line += c;
            }
        }
    }
    line += '\n';
    return line;
}

std::optional<std::vector<std::string>> decodeLine(std::string_view line) {
    // Starts with one empty field, so an empty line decodes to {""}, and an encoded empty list
    // comes back as {""} as well.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A valid line never holds a raw CR or LF, since encodeLine escapes both.
        if (c == '\n' || c == '\r') return std::nullopt;
        if (c == '\t') {
            fields.emplace_back();
        } else if (c != '\\') {
            fields.back() += c;
        } else {
            // A backslash at the very end, or one before any letter but \, t, n and r, makes the
            // line invalid.
            if (++i == line.size()) return std::nullopt;
            switch (line[i]) {
                case '\\': fields.back() += '\\'; break;
                case 't': fields.back() += '\t'; break;
                case 'n': fields.back() += '\n'; break;
                case 'r': fields.back() += '\r'; break;
                default: return std::nullopt;
            }
        }
    }
    return fields;
}

std::string errorAnswer(long code, const std::string& message) {
    return encodeLine({"ERR", std::to_string(code), message});
}

std::string serveRequest(ServiceControl& services, std::string_view requestLine, const RequestJournal& journal) {
    auto request = decodeLine(requestLine);
    try {
        // An undecodable line is a bad request, and its verb reads as empty in the message.
        if (!request) throw BadRequest();
        return encodeLine(answer(*request, services, journal));
    } catch (const ServiceError& e) {
        return errorAnswer(e.code(), e.what());
    } catch (const BadRequest&) {
        // At most 40 characters of the verb are quoted back.
        const std::string verb = request && !request->empty() ? (*request)[0] : std::string();
        return errorAnswer(ServiceError::InvalidParameter, "the supervisor does not understand the request \"" +
                                                               verb.substr(0, 40) + "\"");
    } catch (const std::exception& e) {
        // The store failed under the request.
        return errorAnswer(ServiceError::DatabaseLocked, e.what());
    }
}

std::vector<std::string> statusFields(const ServiceStatus& status) {
    return {std::to_string(static_cast<int>(status.currentState)), std::to_string(status.checkPoint),
            std::to_string(status.waitHint),                       std::to_string(status.pid),
            std::to_string(status.keeperPid),                  std::to_string(status.serviceType)};
}

std::optional<ServiceStatus> statusOfFields(const std::vector<std::string>& fields, std::size_t first) {
    // At least six fields from first are needed; any fields after them are ignored.
    if (fields.size() < first + kStatusFieldCount) return std::nullopt;
    auto state = numberOf<int>(fields[first]);
    auto checkPoint = numberOf<std::uint32_t>(fields[first + 1]);
    auto waitHint = numberOf<std::uint32_t>(fields[first + 2]);
    auto pid = numberOf<pid_t>(fields[first + 3]);
    auto keeperPid = numberOf<pid_t>(fields[first + 4]);
    auto type = numberOf<std::uint32_t>(fields[first + 5]);
    if (!state || !checkPoint || !waitHint || !pid || !keeperPid || !type) return std::nullopt;
    // States outside Stopped..Paused are refused, so the cast below only yields a named state.
    if (*state < static_cast<int>(ServiceState::Stopped) || *state > static_cast<int>(ServiceState::Paused))
        return std::nullopt;
    ServiceStatus status;
    status.currentState = static_cast<ServiceState>(*state);
    status.checkPoint = *checkPoint;
    status.waitHint = *waitHint;
    status.pid = *pid;
    status.keeperPid = *keeperPid;
    status.serviceType = *type;
    return status;
}

}  // namespace tolvar::services
