#pragma once
// The rows of the watched servers whose engines are gone, kept in the
// administrator's registry (HKCU) while the console is closed: a broker
// without persistence forgets the engines' wills when it restarts, and the
// administrator must still see that an engine ended without a stop. One
// REG_SZ per row, named by its state topic, holding its last state as JSON.
#include <map>
#include <string>

#include "platform/registry.h"

namespace tolvar::console {

inline constexpr const char* kGoneEnginesKey = "SOFTWARE\\TARN\\TOLVAR\\Console\\GoneEngines";

std::map<std::string, std::string> readGoneEngines(const Registry& currentUser);
// Replaces what was kept; writes nothing when it is the same.
void writeGoneEngines(Registry& currentUser, const std::map<std::string, std::string>& gone);

}  // namespace tolvar::console
