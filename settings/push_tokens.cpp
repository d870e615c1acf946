#include "settings/push_tokens.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/base64.h"

namespace tolvar::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSecretBytes = 32;

fs::path folderOf(const fs::path& store) { return store / "push-tokens"; }

// The id names a file of the folder: nothing that leads out of it.
void checkNotifyId(const std::string& notifyId) {
    if (notifyId.empty() || notifyId == "." || notifyId == ".." ||
        notifyId.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        throw std::invalid_argument("not an application's notify id: \"" + notifyId + "\"");
}

bool isToken(std::string_view text) {
    if (text.size() != kPushTokenLength) return false;
    for (char c : text)
        if (kBase64UrlAlphabet.find(c) == std::string_view::npos) return false;
    // 32 bytes leave the last character's two low bits empty.
    return (kBase64UrlAlphabet.find(text.back()) & 3) == 0;
}

std::array<unsigned char, kSecretBytes> randomSecret() {
    std::array<unsigned char, kSecretBytes> bytes{};
    for (std::size_t filled = 0; filled < bytes.size();) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

// A shared machine store is setgid (its files go to the administrators'
// group): there the administrators read and replace the tokens too, else
// the account alone does.
bool sharedStore(const fs::path& store) {
    struct stat status {};
    return ::stat(store.c_str(), &status) == 0 && (status.st_mode & S_ISGID) != 0;
}

std::optional<std::string> readToken(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kPushTokenLength + 2, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() == kPushTokenLength + 1 && text.back() == '\n') text.pop_back();  // written by hand
    if (!isToken(text)) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> pushTokenOf(const fs::path& store, const std::string& notifyId) {
    checkNotifyId(notifyId);
    return readToken(folderOf(store) / notifyId);
}

std::string makePushToken(const fs::path& store, const std::string& notifyId) {
    checkNotifyId(notifyId);
    const bool shared = sharedStore(store);
    const fs::path folder = folderOf(store);
    const mode_t folderMode = shared ? 02770 : 0700;
    const mode_t fileMode = shared ? 0640 : 0600;
    if (::mkdir(folder.c_str(), folderMode) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), folder.string());
    ::chmod(folder.c_str(), folderMode);  // also closes one made before by hand; fails harmlessly if not ours
    const auto secret = randomSecret();
    const std::string token = base64UrlEncode({reinterpret_cast<const char*>(secret.data()), secret.size()});
    const fs::path file = folder / notifyId;
    // Closed before it gets the secret (the replacement keeps the old file's
    // mode); a new file is guarded by the folder until its mode is set.
    ::chmod(file.c_str(), fileMode);
    replaceFileAtomically(file.string(), token);
    if (::chmod(file.c_str(), fileMode) != 0) throw std::system_error(errno, std::generic_category(), file.string());
    return token;
}

std::string pushTokenOrMake(const fs::path& store, const std::string& notifyId) {
    if (auto token = pushTokenOf(store, notifyId)) return *token;
    return makePushToken(store, notifyId);
}

PushTokens PushTokens::load(const fs::path& store) {
    PushTokens tokens;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folderOf(store), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) continue;  // a replacement under way
        if (auto token = readToken(entry.path())) tokens.entries_.push_back({std::move(*token), name});
    }
    return tokens;
}

std::optional<std::string> PushTokens::idOf(std::string_view token) const {
    // The candidate is laid in a buffer of a token's length, so that every
    // comparison reads the same bytes whatever it is; none stops early.
    std::array<char, kPushTokenLength> candidate{};
    for (std::size_t i = 0; i < kPushTokenLength && i < token.size(); ++i) candidate[i] = token[i];
    const unsigned lengthDiffers = token.size() != kPushTokenLength ? 1u : 0u;
    std::size_t found = entries_.size();
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        unsigned differ = lengthDiffers;
        for (std::size_t i = 0; i < kPushTokenLength; ++i)
            differ |= static_cast<unsigned char>(candidate[i] ^ entries_[e].token[i]);
        const std::size_t match = static_cast<std::size_t>(0) - static_cast<std::size_t>(differ == 0);
        found = (found & ~match) | (e & match);
    }
    if (found == entries_.size()) return std::nullopt;
    return entries_[found].notifyId;
}

}  // namespace tolvar::settings
