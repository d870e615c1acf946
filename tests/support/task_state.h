#pragma once
// Whether a process or thread sleeps, for tests that must know another one
// has come to its wait before they go on.
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tolvar::testing {

// The task (a pid, or a thread's id in this process) is in an interruptible
// sleep: state S in /proc/TASK/stat.
inline bool asleep(pid_t task) {
    std::ifstream in("/proc/" + std::to_string(task) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S';
}

}  // namespace tolvar::testing
