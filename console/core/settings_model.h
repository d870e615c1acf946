#pragma once
// The console speaks the settings model's language: its names are the
// console's own, as they were before the model moved below the console.
#include "settings/application_elements.h"
#include "settings/application_settings.h"
#include "settings/clsLog.h"
#include "settings/notify_id.h"
#include "settings/notification_settings.h"
#include "settings/settings_errors.h"
#include "settings/settings_values.h"

namespace tolvar::console {

using namespace tolvar::settings;

}  // namespace tolvar::console
