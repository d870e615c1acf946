/*
 * Carries out the run-once entries of the machine store that delete a file. A string value of
 * exactly the delete prefix plus an absolute path is removed from the store and its file unlinked;
 * any other entry stays and is reported as refused. fileDeleteCommand writes the form that
 * fileDeleteTarget reads back.
 */
#include "platform/run_once.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvar {

namespace {

const std::string kDeletePrefix = std::string(kSystemDirectory) + "rm -f -- ";

}  // namespace

std::string fileDeleteCommand(const std::string& path) { return kDeletePrefix + path; }

std::optional<std::string> fileDeleteTarget(const std::string& command) {
    if (command.compare(0, kDeletePrefix.size(), kDeletePrefix) != 0) return std::nullopt;
    std::string path = command.substr(kDeletePrefix.size());
    // The rest is taken whole as the path, spaces included: the prefix plus "/tmp/a b" gives
    // "/tmp/a b", while the prefix plus "/" or a relative path gives nullopt.
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::vector<RunOnceOutcome> runOnceEntries(Registry& localMachine) {
    std::vector<RunOnceOutcome> outcomes;
    if (!localMachine.keyExists(kRunOnceKey)) return outcomes;
    for (const RegistryValue& value : localMachine.values(kRunOnceKey)) {
        RunOnceOutcome outcome{value.name, value.data, RunOnceOutcome::Kind::Refused, {}};
        const auto target = value.type == RegistryType::String ? fileDeleteTarget(value.data) : std::nullopt;
        if (!target) {
            outcome.detail = "not a file deletion (" + kDeletePrefix + "/absolute/path); left in place";
            outcomes.push_back(std::move(outcome));
            continue;
        }
        // The entry leaves the store before the unlink, so it runs at most once even when the
        // unlink fails.
        localMachine.deleteValue(kRunOnceKey, value.name);
        if (::unlink(target->c_str()) == 0) {
            outcome.kind = RunOnceOutcome::Kind::Deleted;
        } else if (errno == ENOENT) {
            outcome.kind = RunOnceOutcome::Kind::AlreadyGone;
        } else {
            outcome.kind = RunOnceOutcome::Kind::Failed;
            outcome.detail = std::strerror(errno);
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

}  // namespace tolvar
