// The status page's address as an administrator writes it into the
// registry. None may crash; an address taken makes a link that is one too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/application_settings.h"
#include "settings/server_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    if (!tolvar::settings::webPublicUrlProblem(url).empty() || url.empty()) return 0;
    if (url.size() > tolvar::settings::kMaxWebPublicUrl || url.find('#') != std::string::npos) __builtin_trap();
    if (!tolvar::settings::isWebhookUrl(tolvar::settings::applicationLink(url, "TOLVARAPP0001"))) __builtin_trap();
    return 0;
}
