#pragma once
// Transparency of the data phase (RFC 5321 4.5.2): a line that begins with
// "." gets one more in front. Lines may be cut anywhere between pieces.
#include <string>
#include <string_view>

namespace tolvar::mail {

class DotStuffer {
public:
    void startMessage() { atLineStart_ = true; }

    std::string apply(std::string_view piece) {
        std::string out;
        out.reserve(piece.size() + 8);
        for (char c : piece) {
            if (atLineStart_ && c == '.') out += '.';
            out += c;
            atLineStart_ = c == '\n';
        }
        return out;
    }

private:
    bool atLineStart_ = true;
};

}  // namespace tolvar::mail
