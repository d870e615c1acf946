/*
 * Runs the key subcommands against the keys file. args[1] picks add, revoke or list, and the
 * argument count must match exactly, or the result is 2. Only the new key itself goes to out, so a
 * script can capture it alone, and every other message goes to err.
 */
#include "monitor/web/key_command.h"

#include <stdexcept>

#include "monitor/web/api_keys.h"

namespace tolvar::web {

int keyCommand(const std::filesystem::path& keysFile, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
    try {
        if (args.size() == 4 && args[1] == "add") {
            // A role other than read or operator is a usage mistake, hence 2 rather than 1.
            const auto role = roleOfKey(args[3]);
            if (!role) {
                err << "tolvar-web: a key's role is read or operator, not \"" << args[3] << "\"\n";
                return 2;
            }
            out << makeApiKey(keysFile, args[2], *role) << '\n';
            err << "tolvar-web: key " << args[2] << " (" << roleKey(*role)
                << ") made; send it as \"Authorization: Bearer KEY\". It is not shown again.\n";
            return 0;
        }
        if (args.size() == 3 && args[1] == "revoke") {
            if (!revokeApiKey(keysFile, args[2])) {
                err << "tolvar-web: there is no key named " << args[2] << '\n';
                return 1;
            }
            err << "tolvar-web: key " << args[2] << " revoked\n";
            return 0;
        }
        if (args.size() == 2 && args[1] == "list") {
            for (const ApiKey& key : readApiKeys(keysFile)) out << key.name << '\t' << roleKey(key.role) << '\n';
            return 0;
        }
    } catch (const std::invalid_argument& error) {
        err << "tolvar-web: " << error.what() << '\n';
        return 1;
    }
    // Reached for an unknown subcommand or a wrong number of arguments.
    return 2;
}

}  // namespace tolvar::web
