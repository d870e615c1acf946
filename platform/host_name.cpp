/*
 * Returns the kernel's host name, or an empty string when gethostname fails.
 */
#include "platform/host_name.h"

#include <unistd.h>

namespace tolvar {

std::string hostName() {
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

}  // namespace tolvar
