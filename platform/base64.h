#pragma once
// base64 (RFC 4648) written out: the mail's transfer encoding and the push
// tokens' URL-safe form share one encoder.
#include <string>
#include <string_view>

namespace tolvar {

inline constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Safe in a URL's path and a file's name.
inline constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Padded with "=" to a multiple of four characters.
std::string base64Encode(std::string_view bytes);
// The URL-safe alphabet, without padding.
std::string base64UrlEncode(std::string_view bytes);

}  // namespace tolvar
