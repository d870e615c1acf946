#pragma once
// What the engine reads: its application from the console's settings file;
// the machine's values in the registry are the settings library's.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/host_name.h"
#include "settings/application_settings.h"
#include "settings/server_values.h"

namespace tolvar::monitor {

// The engine keeps the settings library's own types.
using settings::ApplicationSettings;
using settings::NotificationKind;
using settings::Recipient;
using settings::Broker;
using settings::MailServer;

// The settings cannot be read: which file, what is wrong.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Application `id` of the settings file, its recipients without an address
// left out (its destinations its own: the machine's are the registry's); SettingsError
// when a file cannot be read or holds no such application, or when the
// application lacks an element.
ApplicationSettings loadApplication(const std::string& settingsFile, std::int32_t id);

}  // namespace tolvar::monitor
