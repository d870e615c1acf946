#pragma once
// What the two base64 decoders share: the alphabet's values and the bits that
// gather into bytes. The strict decoder (a value we were given whole) and the
// lenient one (content lines as mailers wrote them) differ only in what they
// do with other characters and with padding.
#include <string>

namespace tolvar::mail {

// The value of a base64 character, -1 for anything else ("=" included).
constexpr int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

class Base64Bits {
public:
    // Adds six bits; a byte is appended to out whenever eight have gathered.
    void add(int value, std::string& out) {
        accumulator_ = (accumulator_ << 6 | static_cast<unsigned>(value)) & 0xFFFFFF;
        bits_ += 6;
        if (bits_ >= 8) {
            bits_ -= 8;
            out += static_cast<char>((accumulator_ >> bits_) & 0xFF);
        }
    }
    // Bits that made no whole byte yet.
    bool partial() const { return bits_ > 0; }
    void clear() { accumulator_ = 0, bits_ = 0; }

private:
    unsigned accumulator_ = 0;
    int bits_ = 0;
};

}  // namespace tolvar::mail
