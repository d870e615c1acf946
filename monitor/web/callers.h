#pragma once
// Who sends a request, from its Authorization header: nobody in particular,
// a user of the web configuration, a script with an API key, or someone
// whose credentials do not hold (refused on every path, so that a mistyped
// password is never mistaken for a view without journals). Users read;
// those named as operators, and operators' keys, may also act.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "monitor/web/api_keys.h"
#include "monitor/web/basic_auth.h"

namespace tolvar::web {

struct Caller {
    bool refused = false;
    std::string user;    // the user's or the key's name; empty: anonymous
    std::string author;  // as the journal names who acted
    Role role = Role::Viewer;
    bool byKey = false;  // a key, which a browser never sends by itself
    bool loggedIn() const { return !user.empty(); }
    bool operator==(const Caller&) const = default;
};

class Callers {
public:
    using Log = std::function<void(const std::string& line)>;
    // auth: the users (none: nobody logs in); operators: which of them may
    // act; keysFile: the API keys (empty: none, and a Bearer header is
    // taken as any other scheme), read again at each request that carries a key.
    Callers(std::shared_ptr<const BasicAuth> auth, std::set<std::string> operators, std::filesystem::path keysFile,
            Log log);

    // authorization: the header's value; nullopt when there is none.
    Caller callerOf(std::optional<std::string_view> authorization) const;
    // Whether users may log in (the page offers it).
    bool loginOffered() const { return auth_ && auth_->enabled(); }
    bool keysUsed() const { return !keysFile_.empty(); }

private:
    std::shared_ptr<const BasicAuth> auth_;
    std::set<std::string> operators_;
    std::filesystem::path keysFile_;
    Log log_;
};

}  // namespace tolvar::web
