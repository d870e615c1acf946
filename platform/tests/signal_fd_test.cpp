#include "platform/signal_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <thread>

namespace {

// On a thread of its own: the mask it changes goes with it.
TEST(SignalFdTest, ABlockedSignalWaitsOnTheDescriptor) {
    std::thread([] {
        const sigset_t set = tolvar::blockedSignals({SIGUSR1, SIGUSR2});
        const tolvar::UniqueFd fd = tolvar::signalFdOf(set, SFD_NONBLOCK);
        ASSERT_GE(fd.get(), 0);
        EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);

        signalfd_siginfo info{};
        EXPECT_EQ(::read(fd.get(), &info, sizeof info), -1);  // nothing pending yet
        EXPECT_EQ(errno, EAGAIN);

        ASSERT_EQ(::pthread_kill(::pthread_self(), SIGUSR2), 0);  // blocked: it stays pending
        ASSERT_EQ(::read(fd.get(), &info, sizeof info), static_cast<ssize_t>(sizeof info));
        EXPECT_EQ(info.ssi_signo, static_cast<unsigned>(SIGUSR2));

        sigset_t now;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
        EXPECT_TRUE(sigismember(&now, SIGUSR1));
    }).join();
}

}  // namespace
