#pragma once
// Which bytes start a double-byte character, by the font's character set.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvar::quillo {

// The code page a font character set selects (0: single-byte only).
int codePageForCharset(int charset);

class LeadByteTable {
public:
    explicit LeadByteTable(int codePage = 932);
    int codePage() const { return codePage_; }
    bool isLead(unsigned char byte) const { return lead_[byte]; }
    // Bytes of the character at `at`: two for a lead byte with a byte after it.
    std::size_t charLength(std::string_view text, std::size_t at) const {
        return at + 1 < text.size() && isLead(static_cast<unsigned char>(text[at])) ? 2 : 1;
    }
    // Start of the character that ends at `at` (> 0), as a walk from the
    // line's start would find it.
    std::size_t previousChar(std::string_view text, std::size_t at) const;

private:
    int codePage_;
    std::array<bool, 256> lead_{};
};

}  // namespace tolvar::quillo
