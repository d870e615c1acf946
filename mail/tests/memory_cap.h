#pragma once
// Bounds the address space of a program a test starts, so that one that
// reads without end fails soon instead of taking the machine's memory.
#include <sys/resource.h>

#include <QProcess>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVAR_MAIL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVAR_MAIL_TEST_ASAN 1
#endif
#endif

namespace tolvar::mail::testing {

inline void capMemory(QProcess& process) {
#if defined(TOLVAR_MAIL_TEST_ASAN)
    (void)process;  // the sanitizer's shadow memory alone is larger than any cap
#else
    process.setChildProcessModifier([] {
        constexpr rlim_t kBytes = rlim_t{1} << 30;
        const rlimit limit{kBytes, kBytes};
        ::setrlimit(RLIMIT_AS, &limit);
    });
#endif
}

}  // namespace tolvar::mail::testing
