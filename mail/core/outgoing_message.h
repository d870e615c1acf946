#pragma once
// What a message becomes before it goes out in the data phase, so that it
// arrives as written:
// - the header: Bcc fields dropped (their addresses stay in the envelope),
//   non-ASCII text as encoded words, a line longer than SMTP allows folded at
//   a space, and Date added when missing;
// - a body whose header names no Content-Type is labelled by the engine:
//   ISO-2022-JP (7bit) when the code holds every character and every line
//   fits, ISO-2022-JP in base64 when a line is too long, else UTF-8 in base64,
//   with MIME-Version, Content-Type and Content-Transfer-Encoding added;
// - a body whose header names its own Content-Type (or transfer encoding) is converted to
//   ISO-2022-JP as the host expects; a character the code lacks or a line too
//   long is an error, never a silent "?".
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace tolvar::mail {

// The longest line SMTP carries, CR LF not counted (RFC 5321 4.5.3.1.6).
inline constexpr std::size_t kMaxLineOctets = 998;

struct OutgoingMessage {
    std::string bytes;  // header, empty line, body; CR LF line ends
    std::string error;  // empty when the message can go out
};

// `message` is UTF-8 text: header lines, an empty line, the body (all of it
// header when there is no empty line).
OutgoingMessage prepareMessage(std::string_view message, std::time_t now);

// Text in the charset it travels in: ISO-2022-JP when the code holds every
// character, else UTF-8; `error` when the text is not UTF-8.
struct CharsetText {
    std::string bytes;
    std::string charset;  // "ISO-2022-JP" or "UTF-8"
    std::string error;
};
CharsetText toMailCharset(std::string_view utf8);

// True when the bytes cannot travel as they are (7bit or 8bit): UTF-8, or a
// line longer than SMTP allows.
bool needsTransferEncoding(const CharsetText& text);

// The longest line of `bytes` in octets, line ends not counted.
std::size_t longestLine(std::string_view bytes);

// "Date: Sat, 12 Dec 2026 19:48:57 +0900" in the local time zone (RFC 5322).
std::string dateField(std::time_t now);

// The header with Bcc fields dropped, encoded words, long lines folded;
// `header` ends with CR LF after its last field (or is empty).
std::string outgoingHeader(std::string_view header);

}  // namespace tolvar::mail
