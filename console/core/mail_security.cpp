#include "console/core/mail_security.h"

#include <algorithm>
#include <cctype>

#include "console/core/clsRegist.h"
#include "platform/numbered_error.h"
#include "settings/registry_names.h"

namespace tolvar::console {

namespace {

void store(const clsRegist& regist, const char* name, const std::string& value) {
    // A setting that did not reach the registry must not pass for stored.
    if (!regist.SetReg(HKEY_LOCAL_MACHINE, settings::kRegKey, name, value, REG_SZ)) {
        throw NumberedError(error_number::PermissionDenied, "MailSecurity",
                            std::string("レジストリに書き込めませんでした。(") + name + ")");
    }
}

}  // namespace

SmtpTls smtpTlsOf(std::string_view stored) {
    std::string text(stored);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == smtpTlsText(SmtpTls::StartTls)) return SmtpTls::StartTls;
    if (text == smtpTlsText(SmtpTls::Implicit)) return SmtpTls::Implicit;
    return SmtpTls::None;
}

const char* smtpTlsText(SmtpTls tls) {
    switch (tls) {
        case SmtpTls::None: return "none";
        case SmtpTls::StartTls: return "starttls";
        case SmtpTls::Implicit: return "implicit";
    }
    return "none";
}

MailSecurity ReadMailSecurity(RegistryRoots& roots) {
    const clsRegist regist(roots);
    auto text = [&](const char* name) { return regist.GetReg(HKEY_LOCAL_MACHINE, settings::kRegKey, name); };
    return {smtpTlsOf(text(kSmtpTlsValue)), text(kSmtpUserValue), text(kSmtpCaFileValue), text(kSmtpPasswordFileValue)};
}

void WriteMailSecurity(RegistryRoots& roots, const MailSecurity& security) {
    const clsRegist regist(roots);
    store(regist, kSmtpTlsValue, smtpTlsText(security.tls));
    store(regist, kSmtpUserValue, security.user);
    store(regist, kSmtpCaFileValue, security.caFile);
    store(regist, kSmtpPasswordFileValue, security.passwordFile);
}

}  // namespace tolvar::console
