#include "services/process_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "services/fixed_text.h"

namespace tolvar::services {

namespace {

// /proc/<pid>/stat read into line: what follows the process name (" S 1 …",
// the third field on), or null when unreadable. The name may hold spaces and
// parentheses; the fields after it follow its last ')'. owner, when asked
// for, gets the account the process runs as (the owner of its /proc files).
const char* statAfterName(pid_t pid, char (&line)[1024], uid_t* owner = nullptr) {
    FixedText path;
    path.add("/proc/");
    path.add(static_cast<unsigned long long>(pid));
    path.add("/stat");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat file {};
    if (owner && ::fstat(fd, &file) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (owner) *owner = file.st_uid;
    ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0) return nullptr;
    line[n] = '\0';
    const char* at = nullptr;
    for (const char* c = line; *c; ++c) {
        if (*c == ')') at = c;
    }
    return at ? at + 1 : nullptr;
}

// Field `index` (1-based, as proc(5) counts, 3 or later) of what follows the name.
unsigned long long fieldAfterName(const char* rest, int index) {
    for (int field = 3; field < index; ++field) {
        rest = ::strchr(rest + 1, ' ');
        if (!rest) return 0;
    }
    unsigned long long value = 0;
    for (++rest; *rest >= '0' && *rest <= '9'; ++rest) value = value * 10 + static_cast<unsigned long long>(*rest - '0');
    return value;
}


}  // namespace

// Field `index` (1-based, 3 or later) of /proc/<pid>/stat; 0 when unreadable.
unsigned long long statField(pid_t pid, int index) {
    char line[1024];
    const char* rest = statAfterName(pid, line);
    return rest ? fieldAfterName(rest, index) : 0;
}

// The state letter of the process recorded, as long as it lives and is ours
// (a pid recorded before the machine restarted may name another account's
// process now); nullopt otherwise. One read: a listing asks this of two
// processes of every service.
std::optional<char> liveState(pid_t pid, unsigned long long startTime, pid_t* parent) {
    if (pid <= 0) return std::nullopt;
    char line[1024];
    uid_t owner = 0;
    const char* rest = statAfterName(pid, line, &owner);
    if (!rest || rest[0] != ' ') return std::nullopt;
    const char state = rest[1];
    if (state == 'Z' || state == 'X' || fieldAfterName(rest, 22) != startTime) return std::nullopt;
    const uid_t self = ::geteuid();
    if (self != 0 && owner != self) return std::nullopt;
    if (parent) *parent = static_cast<pid_t>(fieldAfterName(rest, 4));
    return state;
}

bool isLive(pid_t pid, unsigned long long startTime) { return liveState(pid, startTime).has_value(); }

unsigned long long monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000 + static_cast<unsigned long long>(now.tv_nsec) / 1000000;
}

}  // namespace tolvar::services
