#include "console/core/clsProCommFun.h"

#include <cstdio>

namespace tolvar::console {

clsProCommFun& clsProCommFun::instance() {
    static clsProCommFun shared;
    return shared;
}

std::string clsProCommFun::GetNotifyId(std::int32_t appid) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", appid);
    return std::string("TOLVARAPP") + digits;
}

clsRegist& clsProCommFun::regist() {
    if (!regist_) regist_ = std::make_unique<clsRegist>();
    return *regist_;
}

std::string clsProCommFun::SmtpIp() { return regist().GetReg(HKEY_LOCAL_MACHINE, RegKey, "SmtpIp"); }
void clsProCommFun::SmtpIp(const std::string& value) { regist().SetReg(HKEY_LOCAL_MACHINE, RegKey, "SmtpIp", value, REG_SZ); }
std::string clsProCommFun::SmtpPort() { return regist().GetReg(HKEY_LOCAL_MACHINE, RegKey, "SmtpPort"); }
void clsProCommFun::SmtpPort(const std::string& value) { regist().SetReg(HKEY_LOCAL_MACHINE, RegKey, "SmtpPort", value, REG_SZ); }
std::string clsProCommFun::AdminMail() { return regist().GetReg(HKEY_LOCAL_MACHINE, RegKey, "AdminMail"); }
void clsProCommFun::AdminMail(const std::string& value) { regist().SetReg(HKEY_LOCAL_MACHINE, RegKey, "AdminMail", value, REG_SZ); }

}  // namespace tolvar::console
