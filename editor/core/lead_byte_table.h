#pragma once
// Which bytes start a double-byte character, by the font's character set.
#include <array>
#include <cstdint>

namespace tolvar::quillo {

// The code page a font character set selects (0: single-byte only).
int codePageForCharset(int charset);

class LeadByteTable {
public:
    explicit LeadByteTable(int codePage = 932);
    int codePage() const { return codePage_; }
    bool isLead(unsigned char byte) const { return lead_[byte]; }

private:
    int codePage_;
    std::array<bool, 256> lead_{};
};

}  // namespace tolvar::quillo
