#pragma once
// The line protocol between SupervisorClient and the machine's supervisor.
// A request is one line, its answer one line; fields are separated by TAB,
// and "\\", TAB, LF and CR inside a field are written \\ \t \n \r.
// A request is a verb and its arguments; an answer is "OK" and its values,
// or "ERR", the ServiceError number and the message. A start or a stop may
// name who asked in a third field, for the supervisor's journal; supervisors
// before it refuse that as not understood (InvalidParameter).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/service_control.h"

namespace tolvar::services {

// Bounds of what either side takes: longer lines are refused.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;
inline constexpr std::size_t kMaxAnswerBytes = 8 * 1024 * 1024;

// The fields as one line, LF included.
std::string encodeLine(const std::vector<std::string>& fields);
// The fields of a line given without its LF; nullopt for a raw LF or CR, or
// an escape that is not one of the four.
std::optional<std::vector<std::string>> decodeLine(std::string_view line);

// Where a start or a stop that names who asked is told, once done.
using RequestJournal = std::function<void(const std::string& line)>;

// Carries out one request line on services and returns the answer line.
// Failures of the request, a malformed one included, become ERR answers.
std::string serveRequest(ServiceControl& services, std::string_view requestLine, const RequestJournal& journal = {});

// An ERR answer line.
std::string errorAnswer(long code, const std::string& message);

// The status fields of an answer, and back; nullopt for fields that are not one.
std::vector<std::string> statusFields(const ServiceStatus& status);
std::optional<ServiceStatus> statusOfFields(const std::vector<std::string>& fields, std::size_t first);

}  // namespace tolvar::services
