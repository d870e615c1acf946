/*
 * Runs external programs, each on a thread of its own that logs its output and outcome, and keeps
 * every run in runs_ so the counts and the destructor can reach them. start prunes finished runs
 * under mutex_ and then adds the new one; the thread sets finished under the same mutex as its
 * last step. checkRestartCommand reports this process's account and restartRightOf's verdict on
 * the split command.
 */
#include "monitor/core/programs.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/process.h"
#include "platform/thread_name.h"

namespace tolvar::monitor {

RestartCheck checkRestartCommand(const std::string& command) {
    RestartCheck check;
    check.command = command;
    // With no passwd entry, the numeric effective uid stands in for the account name.
    if (const passwd* user = ::getpwuid(::geteuid())) check.account = user->pw_name;
    else check.account = std::to_string(::geteuid());
    const RestartRight right = restartRightOf(splitCommandLine(command));
    check.allowed = right.allowed;
    check.reason = right.reason;
    return check;
}

ProgramRunner::ProgramRunner(Log log) : log_(std::move(log)) {}

ProgramRunner::~ProgramRunner() {
    // Joins unfinished runs too, so destruction blocks until each of them ends.
    for (auto& run : runs_) run->thread.join();
}

int ProgramRunner::running() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(runs_.begin(), runs_.end(), [](const auto& run) { return !run->finished; }));
}

bool ProgramRunner::running(const std::string& title) const {
    std::lock_guard lock(mutex_);
    return std::any_of(runs_.begin(), runs_.end(), [&](const auto& run) { return !run->finished && run->title == title; });
}

void ProgramRunner::joinFinished() {
    std::erase_if(runs_, [](const std::unique_ptr<Run>& run) {
        if (!run->finished) return false;
        // finished is set as the thread's last step, so this join returns almost at once.
        run->thread.join();
        return true;
    });
}

void ProgramRunner::start(const std::string& title, const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    joinFinished();
    auto run = std::make_unique<Run>();
    run->title = title;
    Run* self = run.get();
    // title and argv are copied into the thread because the caller's may be gone. self stays valid
    // because the Run lives on the heap, and moving the unique_ptr into runs_ does not move it.
    run->thread = std::thread([this, self, title, argv, timeout] {
        nameThisThread("program");
        log_(title + " を開始します: " + argv[0], false);
        ProcessResult result;
        try {
            result = runProcess(argv, timeout);
        } catch (const std::exception& error) {
            result.error = error.what();
        }
        std::size_t lines = 0, at = 0;
        const std::string& out = result.output;
        // For example, an output of 80 lines logs the first 50, each cut to 500 bytes, with a
        // trailing "\r" from CRLF output removed.
        while (at < out.size() && lines < kMaxOutputLines) {
            std::size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            std::string line = out.substr(at, std::min(end - at, kMaxLineBytes));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            log_(title + ": " + line, false);
            ++lines;
            at = end + 1;
        }
        if (!result.started) log_(title + " を開始できませんでした: " + result.error, true);
        else if (result.timedOut) log_(title + " が時間内に終わらないため終了させました (" + std::to_string(timeout.count()) + " ms)", true);
        else if (result.termSignal != 0) log_(title + " がシグナル " + std::to_string(result.termSignal) + " で終了しました", true);
        else log_(title + " が終了しました (終了コード " + std::to_string(result.exitStatus) + ")", result.exitStatus != 0);
        std::lock_guard done(mutex_);
        self->finished = true;
    });
    runs_.push_back(std::move(run));
}

}  // namespace tolvar::monitor
