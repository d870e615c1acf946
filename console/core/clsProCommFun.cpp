#include "console/core/clsProCommFun.h"

#include <cstdio>

#include "platform/numbered_error.h"

namespace tolvar::console {

std::string clsProCommFun::GetNotifyId(std::int32_t appid) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", appid);
    return std::string("TOLVARAPP") + digits;
}

void clsProCommFun::store(const char* name, const std::string& value) {
    // A setting that did not reach the registry must not pass for stored.
    if (!regist_.SetReg(HKEY_LOCAL_MACHINE, RegKey, name, value, REG_SZ)) {
        throw NumberedError(error_number::PermissionDenied, "clsProCommFun",
                            std::string("レジストリに書き込めませんでした。(") + name + ")");
    }
}

std::string clsProCommFun::SmtpIp() { return regist_.GetReg(HKEY_LOCAL_MACHINE, RegKey, "SmtpIp"); }
void clsProCommFun::SmtpIp(const std::string& value) { store("SmtpIp", value); }
std::string clsProCommFun::SmtpPort() { return regist_.GetReg(HKEY_LOCAL_MACHINE, RegKey, "SmtpPort"); }
void clsProCommFun::SmtpPort(const std::string& value) { store("SmtpPort", value); }
std::string clsProCommFun::AdminMail() { return regist_.GetReg(HKEY_LOCAL_MACHINE, RegKey, "AdminMail"); }
void clsProCommFun::AdminMail(const std::string& value) { store("AdminMail", value); }

}  // namespace tolvar::console
