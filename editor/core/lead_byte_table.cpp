#include "editor/core/lead_byte_table.h"

#include "platform/codepage.h"

namespace tolvar::quillo {

namespace {
// The OEM code page of the Japanese systems the editor is made for.
constexpr int kOemCodePage = 932;
}

int codePageForCharset(int charset) {
    switch (charset) {
    case 0: return 1252;
    case 2: case 162: case 163: case 222: case 238: return 0;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 177: return 1255;
    case 178: return 1256;
    case 204: return 1251;
    case 255: return kOemCodePage;
    default: return 932;
    }
}

LeadByteTable::LeadByteTable(int codePage) : codePage_(codePage) {
    auto mark = [this](int from, int to) {
        for (int b = from; b <= to; ++b) lead_[static_cast<std::size_t>(b)] = true;
    };
    switch (codePage) {
    case 932:
        for (int b = 0; b < 256; ++b) lead_[static_cast<std::size_t>(b)] = tolvar::isCp932LeadByte(static_cast<unsigned char>(b));
        break;
    case 936: case 949: case 950: mark(0x81, 0xFE); break;
    case 1361: mark(0x84, 0xD3); mark(0xD8, 0xDE); mark(0xE0, 0xF9); break;
    default: break;  // single-byte code pages
    }
}

// A byte that is not a lead byte always ends a character, so only the run of
// lead bytes just before `at` needs looking at: its bytes pair up from its
// start, and an odd count leaves the byte before `at` as a trail byte.
std::size_t LeadByteTable::previousChar(std::string_view text, std::size_t at) const {
    const std::size_t last = at - 1;
    std::size_t run = last;
    while (run > 0 && isLead(static_cast<unsigned char>(text[run - 1]))) --run;
    return (last - run) % 2 == 1 ? last - 1 : last;
}

}  // namespace tolvar::quillo
