#pragma once
// Names the console shares with the monitoring components outside it, and the
// mail server settings kept in the registry.
#include <cstdint>
#include <memory>
#include <string>

#include "console/core/clsRegist.h"

namespace tolvar::console {

class clsProCommFun {
public:
    static clsProCommFun& instance();  // the console's one object

    std::string RegKey = "SOFTWARE\\TARN\\TOLVAR";

    std::string DbFileName() const { return "SYSTEM201"; }
    // "TOLVARAPP" and the id with at least four digits: the application's
    // service name, log file prefix and listening key.
    std::string GetNotifyId(std::int32_t appid) const;
    std::string BatServiceName() const { return "TOLVRBAT_SCHEDULE"; }
    std::string TolvarNotifyName() const { return "TOLVAR_Notify"; }
    std::string TolvarMessageName() const { return "TOLVAR_MESSAGE"; }
    std::int32_t TolvarMessageSize() const { return 1024; }

    // HKLM RegKey values "SmtpIp", "SmtpPort", "AdminMail"; empty when never
    // stored. A value that cannot be written raises error 70.
    std::string SmtpIp();
    void SmtpIp(const std::string& value);
    std::string SmtpPort();
    void SmtpPort(const std::string& value);
    std::string AdminMail();
    void AdminMail(const std::string& value);

private:
    clsRegist& regist();
    void store(const char* name, const std::string& value);
    std::unique_ptr<clsRegist> regist_;
};

}  // namespace tolvar::console
