/*
 * Builds bounded text in a fixed buffer inside the object, with no heap allocation. Strings,
 * decimal numbers, wait statuses and durations are appended in turn. The buffer always stays
 * NUL-terminated, so c_str can go straight to a system call, and text past its capacity is cut
 * off.
 */
#pragma once

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstdint>

namespace tolvar::services {

// Text built without allocating: the async-signal-safe pieces the keeper
// builds its lines and paths from after the fork.
class FixedText {
public:
    // Stops one byte short of the buffer so the terminator always fits; the rest of a longer text
    // is dropped.
    void add(const char* text) {
        while (*text && size_ + 1 < sizeof text_) text_[size_++] = *text++;
        text_[size_] = '\0';
    }
    void add(unsigned long long number) {
        // The digits come out lowest first and are copied back in reverse. The do-while makes 0
        // print as "0", and 24 places hold the 20 digits of the largest value.
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number > 0);
        while (n > 0 && size_ + 1 < sizeof text_) text_[size_++] = digits[--n];
        text_[size_] = '\0';
    }
    void addEnd(int status) {
        if (WIFEXITED(status)) {
            add("exit status ");
            add(static_cast<unsigned long long>(WEXITSTATUS(status)));
        } else if (WIFSIGNALED(status)) {
            add("killed by signal ");
            if (const char* abbrev = ::sigabbrev_np(WTERMSIG(status))) {
                add("SIG");
                add(abbrev);
            } else {
                add(static_cast<unsigned long long>(WTERMSIG(status)));
            }
        } else {
            add("status ");
            add(static_cast<unsigned long long>(status));
        }
    }
    void addDuration(std::uint32_t ms) {
        // Whole seconds print in s and anything else in ms: 3000 gives "3 s", 1500 gives "1500
        // ms".
        add(static_cast<unsigned long long>(ms % 1000 == 0 ? ms / 1000 : ms));
        add(ms % 1000 == 0 ? " s" : " ms");
    }
    const char* c_str() const { return text_; }
    std::size_t size() const { return size_; }

private:
    char text_[4352] = {};  // a path and a line's worth
    std::size_t size_ = 0;
};

}  // namespace tolvar::services
