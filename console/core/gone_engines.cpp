/*
 * Keeps the gone-engine rows in HKCU as one string value per topic. Writing compares the map with
 * what is stored and rewrites the whole key only when they differ.
 */
#include "console/core/gone_engines.h"

namespace tolvar::console {

std::map<std::string, std::string> readGoneEngines(const Registry& currentUser) {
    std::map<std::string, std::string> gone;
    if (!currentUser.keyExists(kGoneEnginesKey)) return gone;
    // Values of any type other than String are skipped.
    for (const RegistryValue& value : currentUser.values(kGoneEnginesKey))
        if (value.type == RegistryType::String) gone[value.name] = value.data;
    return gone;
}

void writeGoneEngines(Registry& currentUser, const std::map<std::string, std::string>& gone) {
    if (readGoneEngines(currentUser) == gone) return;
    // Deleting the key first drops topics no longer in the map, and an empty map leaves no key at
    // all.
    currentUser.deleteKey(kGoneEnginesKey);
    if (gone.empty()) return;
    for (const auto& [topic, state] : gone) currentUser.setString(kGoneEnginesKey, topic, state);
}

}  // namespace tolvar::console
