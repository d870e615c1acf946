#pragma once
#include <string>

namespace tolvar {

// The name the kernel gives this machine, empty when it gives none.
std::string hostName();

}  // namespace tolvar
