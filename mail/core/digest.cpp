/*
 * MD5 through libcrypto's EVP_Digest, HMAC-MD5 built from it by hand, and the CRAM-MD5 answer made
 * from the two.
 */
#include "mail/core/digest.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "mail/core/mime_encoding.h"

namespace tolvar::mail {

std::string md5Digest(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string hmacMd5(std::string_view key, std::string_view text) {
    constexpr std::size_t kBlock = 64;
    // A key longer than the 64-byte MD5 block is hashed to 16 bytes first; every key is then
    // padded with zeros to fill the block.
    std::string block = key.size() > kBlock ? md5Digest(key) : std::string(key);
    block.resize(kBlock, '\0');
    std::string inner(kBlock, '\0'), outer(kBlock, '\0');
    for (std::size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(block[i] ^ 0x36);
        outer[i] = static_cast<char>(block[i] ^ 0x5C);
    }
    // MD5 of the outer pad followed by the MD5 of the inner pad and the text, as RFC 2104 defines
    // HMAC.
    return md5Digest(outer + md5Digest(inner.append(text)));
}

std::string lowerHex(std::string_view bytes) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // High nibble first, so byte 0xA5 becomes "a5".
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string cramMd5Response(std::string_view user, std::string_view password, std::string_view challenge) {
    return base64Encode(std::string(user) + " " + lowerHex(hmacMd5(password, challenge)));
}

}  // namespace tolvar::mail
