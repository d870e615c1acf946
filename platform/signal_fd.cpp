/*
 * Blocks signals in the calling thread and reads them through signalfd descriptors, which always
 * get close-on-exec.
 */
#include "platform/signal_fd.h"

#include <pthread.h>
#include <sys/signalfd.h>

namespace tolvar {

sigset_t blockedSignals(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int each : signals) sigaddset(&set, each);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

UniqueFd signalFdOf(const sigset_t& signals, int flags) { return UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC | flags)); }

UniqueFd daemonStopSignals() {
    UniqueFd stop = signalFdOf(blockedSignals({SIGTERM, SIGINT}));
    ::signal(SIGPIPE, SIG_IGN);
    return stop;
}

}  // namespace tolvar
