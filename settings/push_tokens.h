#pragma once
// One secret per application for heartbeats pushed over HTTP: the web server
// takes a heartbeat for the application whose token the URL carries. Each is
// a file push-tokens/<NOTIFYID> in the machine store, readable only by the
// engines' account and the administrators (by the account alone in the
// per-account mode). A token is 32 random bytes in base64url without padding
// (43 characters); a file holding anything else is no token.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::settings {

inline constexpr std::size_t kPushTokenLength = 43;

std::optional<std::string> pushTokenOf(const std::filesystem::path& store, const std::string& notifyId);
// A new secret, replacing the one there was. Throws std::system_error when
// it cannot be stored, std::invalid_argument for a notify id that is no
// plain file name.
std::string makePushToken(const std::filesystem::path& store, const std::string& notifyId);
std::string pushTokenOrMake(const std::filesystem::path& store, const std::string& notifyId);

// All tokens of a store, for the server.
class PushTokens {
public:
    static PushTokens load(const std::filesystem::path& store);
    // The application's notify id; compares with every token in constant time, so that a wrong token
    // takes as long as a right one.
    std::optional<std::string> idOf(std::string_view token) const;

private:
    struct Entry {
        std::string token, notifyId;
    };
    std::vector<Entry> entries_;
};

}  // namespace tolvar::settings
