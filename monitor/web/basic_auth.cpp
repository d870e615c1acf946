#include "monitor/web/basic_auth.h"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/ascii_case.h"
#include "monitor/web/web_config.h"

namespace tolvar::web {

namespace {

// Reads every byte of the longer text whatever differs, so the time tells
// nothing of where two texts part.
bool sameText(std::string_view a, std::string_view b) {
    const std::size_t length = std::max(a.size(), b.size());
    // A difference in length alone makes them differ; past its end the shorter text reads as
    // zeros.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        differ |= static_cast<unsigned char>(x ^ y);
    }
    return differ == 0;
}

// A bcrypt hash reads "$2b$NN$...", so its fifth and sixth characters are the cost: "$2b$12$"
// gives 12. It is called only on hashes the constructor has accepted.
int costOf(const std::string& hash) { return (hash[4] - '0') * 10 + (hash[5] - '0'); }

// Each part with its length before it, so that no two lists of parts read alike.
void appendPart(std::string& to, std::string_view part) {
    // "ab" becomes "2:ab": ("a","bc") and ("ab","c") give "1:a2:bc" and "2:ab1:c", which never
    // read alike.
    to += std::to_string(part.size());
    to += ':';
    to += part;
}

}  // namespace

std::optional<BasicCredentials> basicCredentials(std::string_view authorization) {
    constexpr std::string_view kScheme = "basic ";
    // The scheme "basic " is matched ignoring ASCII case; spaces around the base64 are trimmed.
    if (authorization.size() < kScheme.size() || !equalsIgnoringAsciiCase(authorization.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    authorization.remove_prefix(kScheme.size());
    while (!authorization.empty() && authorization.front() == ' ') authorization.remove_prefix(1);
    while (!authorization.empty() && authorization.back() == ' ') authorization.remove_suffix(1);
    if (authorization.empty()) return std::nullopt;
    const gnutls_datum_t encoded{reinterpret_cast<unsigned char*>(const_cast<char*>(authorization.data())),
                                 static_cast<unsigned>(authorization.size())};
    gnutls_datum_t decoded{nullptr, 0};
    // A decode failure gives nullopt; the decoded bytes are copied out and freed at once.
    if (gnutls_base64_decode2(&encoded, &decoded) < 0) return std::nullopt;
    const std::string pair(reinterpret_cast<const char*>(decoded.data), decoded.size);
    gnutls_free(decoded.data);
    // Split at the first colon: the user cannot hold one, but the password may ("a:b:c" is user
    // "a" with password "b:c").
    const auto colon = pair.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return BasicCredentials{pair.substr(0, colon), pair.substr(colon + 1)};
}

BasicAuth::BasicAuth(std::vector<std::pair<std::string, std::string>> users) : users_(std::move(users)) {
    std::set<int> costs;
    for (const auto& [name, hash] : users_) {
        if (!isBcryptHash(hash)) throw std::invalid_argument("the password of " + name + " is not a bcrypt hash");
        costs.insert(costOf(hash));
        appendPart(listDigest_, name);
        appendPart(listDigest_, hash);
    }
    for (const int cost : costs) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, setting, sizeof setting))
            throw std::runtime_error("crypt cannot make a bcrypt salt");
        standIns_[cost] = setting;
    }
    if (gnutls_rnd(GNUTLS_RND_KEY, key_.data(), key_.size()) != 0)
        throw std::runtime_error("cannot make a random key");
}

BasicAuth::Digest BasicAuth::digestOf(std::string_view user, std::string_view password, const std::string& hash) const {
    std::string parts;
    appendPart(parts, user);
    appendPart(parts, password);
    appendPart(parts, hash);
    // The listing makes a digest of the same user and password differ as soon as any name or hash
    // of the list changes.
    appendPart(parts, listDigest_);
    Digest digest{};
    gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), parts.data(), parts.size(), digest.data());
    ::explicit_bzero(parts.data(), parts.size());
    return digest;
}

std::optional<bool> BasicAuth::remembered(const Digest& digest) const {
    std::lock_guard lock(memoryMutex_);
    if (passes_.kept.contains(digest)) return true;
    if (failures_.kept.contains(digest)) return false;
    return std::nullopt;
}

void BasicAuth::remember(const Digest& digest, bool passed) const {
    std::lock_guard lock(memoryMutex_);
    Memory& memory = passed ? passes_ : failures_;
    const std::size_t limit = passed ? kRememberedPasses : kRememberedFailures;
    // A digest already kept is neither added nor moved: eviction goes by first insertion, so with
    // 256 passes kept, the 257th new one pushes out the oldest.
    if (!memory.kept.insert(digest).second) return;
    memory.order.push_back(digest);
    if (memory.order.size() > limit) {
        memory.kept.erase(memory.order.front());
        memory.order.pop_front();
    }
}

std::uint64_t BasicAuth::hashed() const {
    std::lock_guard lock(memoryMutex_);
    return hashed_;
}

bool BasicAuth::check(std::string_view user, std::string_view password) const {
    // With no users nothing is hashed and every check fails.
    if (users_.empty()) return false;
    const std::string* hash = nullptr;
    // No early exit: every name is compared whatever matches, and with duplicate names the last
    // one's hash is used.
    for (const auto& [name, stored] : users_)
        if (sameText(name, user)) hash = &stored;
    const bool known = hash != nullptr;
    // An unknown name: the same user's cost for the same name, which a
    // stranger cannot foresee. Picked for every name, so both take as long.
    const Digest pick = digestOf(user, {}, {});
    // The first two digest bytes make one number, taken modulo the user count: bytes 1 and 2 give
    // 258, which is index 0 with three users. That digest leaves out password and hash, so one
    // name picks the same user throughout a run.
    const std::size_t index = (static_cast<std::size_t>(pick[0]) << 8 | pick[1]) % users_.size();
    if (!known) hash = &standIns_.at(costOf(users_[index].second));
    const Digest digest = digestOf(user, password, *hash);
    // A remembered result returns without bcrypt and without being counted.
    if (const auto result = remembered(digest)) return *result;
    bool passed = false;

    // crypt reads a C string: a NUL would cut the password short.
    const bool passwordWhole = password.find('\0') == std::string_view::npos;
    // Only the part before a NUL is hashed, so the time stays that of a real check, while
    // passwordWhole keeps such a password from passing.
    std::string phrase(password.substr(0, password.find('\0')));
    auto data = std::make_unique<crypt_data>();
    {
        std::lock_guard lock(hashing_);
        const char* result = crypt_rn(phrase.c_str(), hash->c_str(), data.get(), sizeof *data);
        // A null result from crypt counts as a failure.
        passed = known && passwordWhole && result && sameText(result, *hash);
    }
    ::explicit_bzero(phrase.data(), phrase.size());
    ::explicit_bzero(data.get(), sizeof *data);
    {
        std::lock_guard lock(memoryMutex_);
        ++hashed_;
    }
    remember(digest, passed);
    return passed;
}

}  // namespace tolvar::web
