/*
 * Names the calling thread for tools that list threads, keeping at most 15 bytes of the name.
 */
#include "platform/thread_name.h"

#include <pthread.h>

#include <string>

namespace tolvar {

void nameThisThread(const char* name) {
    constexpr std::size_t kLongest = 15;
    const std::string kept = std::string(name).substr(0, kLongest);
    ::pthread_setname_np(::pthread_self(), kept.c_str());
}

}  // namespace tolvar
