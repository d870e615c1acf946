#include "console/core/machine_destinations.h"

#include <filesystem>

namespace tolvar::console {

std::vector<settings::Destination> readMachineDestinationsToEdit(const Registry& machine, const std::string& settingsFile) {
    return settings::machineDestinationsOf(settings::readMachineDestinations(machine), settingsFile);
}

void storeMachineDestinations(Registry& machine, const std::string& settingsFile,
                              const std::vector<settings::Destination>& destinations) {
    settings::writeMachineDestinations(machine, destinations);
    // Only once the registry holds them: the engines read the registry's list first.
    std::error_code ignored;
    std::filesystem::remove(settings::machineDestinationsPath(settingsFile), ignored);
}

}  // namespace tolvar::console
