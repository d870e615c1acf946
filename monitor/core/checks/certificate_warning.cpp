#include "monitor/core/checks/certificate_warning.h"

#include "platform/iso_time.h"

namespace tolvar::monitor {

namespace {

constexpr std::chrono::hours kDay{24};

}  // namespace

std::optional<std::string> CertificateWarning::take(SystemTime expiry, int days, SystemTime now) {
    if (days <= 0 || expiry - now > kDay * days) {
        warnedExpiry_.reset();  // renewed, or never near
        return std::nullopt;
    }
    if (warnedExpiry_ == expiry && now - warnedAt_ < kDay) return std::nullopt;
    warnedExpiry_ = expiry;
    warnedAt_ = now;
    const std::string when = journalTime(expiry);
    if (expiry <= now) return "ｻｰﾊﾞｰ証明書の有効期限が切れています (" + when + ")。";
    // A part of a day counts as one: "まで 1 日" until the very end.
    const auto left = std::chrono::ceil<std::chrono::days>(expiry - now).count();
    return "ｻｰﾊﾞｰ証明書の有効期限まで " + std::to_string(left) + " 日です (" + when + ")。更新してください。";
}

}  // namespace tolvar::monitor
