#pragma once
// MD5 through libcrypto and HMAC-MD5 on top of it (RFC 2104).
#include <string>
#include <string_view>

namespace tolvar::mail {

std::string md5Digest(std::string_view bytes);  // 16 bytes
std::string hmacMd5(std::string_view key, std::string_view text);  // 16 bytes
std::string lowerHex(std::string_view bytes);

// The CRAM-MD5 answer (RFC 2195): base64 of user, a space and the lower-case
// hex HMAC-MD5 of the decoded challenge keyed with the password.
std::string cramMd5Response(std::string_view user, std::string_view password, std::string_view challenge);

}  // namespace tolvar::mail
