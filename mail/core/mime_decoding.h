#pragma once
// Decoding what a received message carries: base64 and quoted-printable
// content line by line (RFC 2045), and encoded words in header text (RFC 2047).
#include <string>
#include <string_view>

#include "mail/core/base64_bits.h"

namespace tolvar::mail {

// base64 content fed line by line. Characters outside the alphabet are
// skipped and a group of four may span lines, as mail readers do.
class Base64Decoder {
public:
    std::string decodeLine(std::string_view line);
    void reset() { bits_.clear(), ended_ = false; }

private:
    Base64Bits bits_;
    bool ended_ = false;  // after "=" padding, until the next group
};

// One line of quoted-printable content, followed by the line break the line
// ended with, unless it ends with "=" (a soft line break). White space and
// CRs at the line end are dropped. Broken escapes pass through as they stand.
std::string quotedPrintableDecodeLine(std::string_view line);

// Header text to UTF-8: each encoded word in the charset it names, the text
// around them as any Japanese mail code. White space between two adjacent
// encoded words goes. A word that does not decode stays as it was.
std::string decodeHeaderText(std::string_view raw);

// Encoded words replaced by their decoded bytes, left in their own charset;
// what a content line gets when every line is decoded.
std::string decodeEncodedWordsToBytes(std::string_view raw);

}  // namespace tolvar::mail
