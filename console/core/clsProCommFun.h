#pragma once
// Names the console shares with the monitoring components outside it, and the
// mail server settings kept in the registry.
#include <cstdint>
#include <string>

#include "console/core/clsRegist.h"
#include "settings/notify_id.h"
#include "settings/registry_names.h"
#include "settings/settings_folder.h"

namespace tolvar::console {

class clsProCommFun {
public:
    explicit clsProCommFun(RegistryRoots& roots) : regist_(roots) {}

    static constexpr const char* kDefaultRegKey = settings::kRegKey;
    std::string RegKey = kDefaultRegKey;

    static std::string DbFileName() { return settings::kSettingsFileName; }
    static std::string GetNotifyId(std::int32_t appid) { return settings::GetNotifyId(appid); }
    static std::string BatServiceName() { return "TOLVRBAT_SCHEDULE"; }
    static std::string TolvarNotifyName() { return "TOLVAR_Notify"; }
    static std::string TolvarMessageName() { return "TOLVAR_MESSAGE"; }
    static std::int32_t TolvarMessageSize() { return 1024; }

    // HKLM RegKey values of the mail server (registry_names.h); empty when
    // never stored. A value that cannot be written raises error 70.
    std::string SmtpIp();
    void SmtpIp(const std::string& value);
    std::string SmtpPort();
    void SmtpPort(const std::string& value);
    std::string AdminMail();
    void AdminMail(const std::string& value);

    // Any HKLM RegKey value as text, empty when never stored; storing one
    // that cannot be written raises error 70.
    std::string stored(const char* name) const;
    void store(const char* name, const std::string& value);

private:
    clsRegist regist_;
};

}  // namespace tolvar::console
