#pragma once
// runEngine on a thread of the test. Signals reach it as the supervisor's
// reach the process, sent to that thread.
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <thread>

#include "monitor/engine/engine.h"
#include "platform/reload_cause.h"

namespace tolvar::monitor::testing {

class EngineThread {
public:
    EngineThread(EngineContext context, std::int32_t id) : context_(std::move(context)) {
        sigset_t signals, previous;
        sigemptyset(&signals);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, sig);
        // Born with them blocked: one sent before runEngine takes them over waits for it, and never ends the test.
        pthread_sigmask(SIG_BLOCK, &signals, &previous);
        thread_ = std::thread([this, id] { status_ = runEngine(context_, id); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    ~EngineThread() {
        if (thread_.joinable()) stop();
    }
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    void signal(int sig) { pthread_kill(thread_.native_handle(), sig); }
    // As the supervisor tells what changed.
    void reload(ReloadCause cause) {
        pthread_sigqueue(thread_.native_handle(), SIGHUP, sigval{.sival_int = static_cast<int>(cause)});
    }
    // As the supervisor stops it; returns the exit status.
    int stop() {
        signal(SIGTERM);
        thread_.join();
        return status_;
    }

private:
    const EngineContext context_;
    int status_ = -1;
    std::thread thread_;
};

}  // namespace tolvar::monitor::testing
