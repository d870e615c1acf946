#pragma once
// The mail server dialog's values under HKLM RegKey, read and stored through
// clsProCommFun as its three values are. The password itself never goes into
// the registry: only the path of a file that holds it.
#include "platform/registry.h"
#include "settings/server_values.h"

namespace tolvar::console {

settings::MailServer ReadMailServer(RegistryRoots& roots);
// Raises error 70 when a value cannot be written. An SmtpTls that names no
// mode stays as stored while server.tls names none.
void WriteMailServer(RegistryRoots& roots, const settings::MailServer& server);

}  // namespace tolvar::console
