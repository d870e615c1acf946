/*
 * Converts the mail server's security settings between the stored strings and MailSecurity,
 * reading through clsProCommFun's stored and writing through its store. The TLS mode is stored as
 * lower-case text. Reading folds case and maps any unknown text to None, so a stored "STARTTLS"
 * reads as StartTls and is written back as "starttls".
 */
#include "console/core/mail_security.h"

#include <algorithm>
#include <cctype>

#include "console/core/clsProCommFun.h"
#include "settings/server_values.h"

namespace tolvar::console {

SmtpTls smtpTlsOf(std::string_view stored) {
    std::string text(stored);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127, which multibyte
    // text can contain.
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
    // Reached only for a value outside the enum's three members.
    return "none";
}

MailSecurity ReadMailSecurity(RegistryRoots& roots) {
    const clsProCommFun common(roots);
    settings::MailServerValues stored =
        settings::readMailServerValues([&common](const char* name) { return common.stored(name); });
    return {smtpTlsOf(stored.smtpTls), std::move(stored.smtpUser), std::move(stored.smtpCaFile),
            std::move(stored.smtpPasswordFile)};
}

void WriteMailSecurity(RegistryRoots& roots, const MailSecurity& security) {
    clsProCommFun common(roots);
    // All four values are written, even those that did not change.
    common.store(kSmtpTlsValue, smtpTlsText(security.tls));
    common.store(kSmtpUserValue, security.user);
    common.store(kSmtpCaFileValue, security.caFile);
    common.store(kSmtpPasswordFileValue, security.passwordFile);
}

}  // namespace tolvar::console
