#pragma once
// The mail server's encryption and login, kept under HKLM RegKey beside the
// three values of clsProCommFun. The password itself never goes into the
// registry: only the path of a file that holds it.
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "settings/registry_names.h"

namespace tolvar::console {

using settings::kSmtpCaFileValue;
using settings::kSmtpPasswordFileValue;
using settings::kSmtpTlsValue;
using settings::kSmtpUserValue;

// Stored as "none", "starttls", "implicit" (TLS from the first byte).
enum class SmtpTls { None, StartTls, Implicit };

// A missing or unknown text is none; the case does not matter.
SmtpTls smtpTlsOf(std::string_view stored);
const char* smtpTlsText(SmtpTls tls);

struct MailSecurity {
    SmtpTls tls = SmtpTls::None;
    std::string user;
    std::string caFile;        // empty: the system's certificate authorities
    std::string passwordFile;
    bool operator==(const MailSecurity&) const = default;
};

MailSecurity ReadMailSecurity(RegistryRoots& roots);
// Raises error 70 when a value cannot be written.
void WriteMailSecurity(RegistryRoots& roots, const MailSecurity& security);

}  // namespace tolvar::console
