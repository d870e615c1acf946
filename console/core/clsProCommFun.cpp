/*
 * Reads and writes the console's text values under HKEY_LOCAL_MACHINE at RegKey through clsRegist.
 * The SMTP address, SMTP port and admin mail accessors are pairs over stored and store.
 */
#include "console/core/clsProCommFun.h"

#include "platform/numbered_error.h"

namespace tolvar::console {

void clsProCommFun::store(const char* name, const std::string& value) {
    // A setting that did not reach the registry must not pass for stored.
    if (!regist_.SetReg(HKEY_LOCAL_MACHINE, RegKey, name, value, REG_SZ)) {
        // A failed write raises PermissionDenied naming the value, so a caller storing several
        // settings stops at the first one that fails.
        throw NumberedError(error_number::PermissionDenied, "clsProCommFun",
                            std::string("レジストリに書き込めませんでした。(") + name + ")");
    }
}

// GetReg gives empty text for a value that is missing, unreadable or too long for 1024 bytes, so
// empty cannot be told apart from an empty stored value.
std::string clsProCommFun::stored(const char* name) const { return regist_.GetReg(HKEY_LOCAL_MACHINE, RegKey, name); }

std::string clsProCommFun::SmtpIp() { return stored(settings::kSmtpIpValue); }
void clsProCommFun::SmtpIp(const std::string& value) { store(settings::kSmtpIpValue, value); }
std::string clsProCommFun::SmtpPort() { return stored(settings::kSmtpPortValue); }
void clsProCommFun::SmtpPort(const std::string& value) { store(settings::kSmtpPortValue, value); }
std::string clsProCommFun::AdminMail() { return stored(settings::kAdminMailValue); }
void clsProCommFun::AdminMail(const std::string& value) { store(settings::kAdminMailValue, value); }

}  // namespace tolvar::console
