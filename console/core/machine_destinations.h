#pragma once
// The machine's destinations as the console edits them (the mail server
// settings): the registry's list, or, on a machine whose registry holds
// none yet, the file destinations.xml of earlier versions, which saving
// moves into the registry.
#include <string>
#include <vector>

#include "platform/registry.h"
#include "settings/destinations.h"

namespace tolvar::console {

// settingsFile: SYSTEM201, beside which the file lies. A registry value
// that does not read shows as none; a file that does not read raises NumberedError.
std::vector<settings::Destination> readMachineDestinationsToEdit(const Registry& machine, const std::string& settingsFile);
// Into the registry; then the file, which the registry's list replaces, is
// removed, so that no one edits it in vain.
void storeMachineDestinations(Registry& machine, const std::string& settingsFile,
                              const std::vector<settings::Destination>& destinations);

}  // namespace tolvar::console
