/*
 * Finds the Caller of each request. A Bearer value goes to the API key file when keys are used;
 * any other value goes to the basic-auth users when login is offered; a missing header makes an
 * anonymous caller.
 */
#include "monitor/web/callers.h"

#include <cstring>

#include "monitor/web/action_desk.h"

namespace tolvar::web {

namespace {

Caller refusedCaller() {
    Caller caller;
    caller.refused = true;
    return caller;
}

}  // namespace

Callers::Callers(std::shared_ptr<const BasicAuth> auth, std::set<std::string> operators,
                 std::filesystem::path keysFile, Log log)
    : auth_(std::move(auth)), operators_(std::move(operators)), keysFile_(std::move(keysFile)), log_(std::move(log)) {}

Caller Callers::callerOf(std::optional<std::string_view> authorization) const {
    if (!authorization) return {};
    // A Bearer header is looked at only when a key file is set; otherwise it falls through to
    // basic authentication.
    if (const auto presented = keysUsed() ? bearerToken(*authorization) : std::nullopt) {
        try {
            // The file is read again each time, so a revoked key fails at its next request.
            const auto key = keyOf(readApiKeys(keysFile_), *presented);
            if (!key) return refusedCaller();
            return {false, key->name, keyAuthor(key->name), key->role, true};
        } catch (const std::exception& error) {
            if (log_) log_(std::string("cannot read the API keys: ") + error.what());
            return refusedCaller();
        }
    }
    // Without users any remaining header is ignored and the caller is anonymous, not refused.
    if (!loginOffered()) return {};
    auto credentials = basicCredentials(*authorization);
    // Refused unless the check passes, so a header that does not decode is refused too.
    Caller caller = refusedCaller();
    if (credentials && auth_->check(credentials->user, credentials->password))
        caller = {false, credentials->user, userAuthor(credentials->user),
                  operators_.contains(credentials->user) ? Role::Operator : Role::Viewer, false};
    // The copy of the password is wiped whether it passed or not.
    if (credentials) ::explicit_bzero(credentials->password.data(), credentials->password.size());
    return caller;
}

}  // namespace tolvar::web
