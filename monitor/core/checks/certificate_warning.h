#pragma once
// When the end of a checked server's certificate is to be alerted: once it
// is no more than the warning days away, then once a day until a renewed
// certificate is seen. Times are the machine's clock, as a certificate's are.
#include <chrono>
#include <optional>
#include <string>

namespace tolvar::monitor {

using SystemTime = std::chrono::system_clock::time_point;

class CertificateWarning {
public:
    // The warning's text when one is due now for a certificate ending at expiry; days 0 warns never.
    std::optional<std::string> take(SystemTime expiry, int days, SystemTime now);

private:
    std::optional<SystemTime> warnedExpiry_;
    SystemTime warnedAt_{};
};

}  // namespace tolvar::monitor
