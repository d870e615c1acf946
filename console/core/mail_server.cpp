/*
 * Reads and writes the mail server's values by handing settings::readMailServer and
 * writeMailServer a lookup and a store that are both bound to one clsProCommFun over the given
 * registry roots.
 */
#include "console/core/mail_server.h"

#include "console/core/clsProCommFun.h"

namespace tolvar::console {

settings::MailServer ReadMailServer(RegistryRoots& roots) {
    const clsProCommFun common(roots);
    return settings::readMailServer([&common](const char* name) { return common.stored(name); });
}

void WriteMailServer(RegistryRoots& roots, const settings::MailServer& server) {
    clsProCommFun common(roots);
    settings::writeMailServer([&common](const char* name, const std::string& text) { common.store(name, text); },
                              server);
}

}  // namespace tolvar::console
