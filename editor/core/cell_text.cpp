/*
 * Turns a row of double-byte code page text into cells for drawing. layCells walks the row once
 * and gives each tab, lead-and-trail pair or single byte its offset, column, width and a UTF-16
 * unit. Pairs are decoded through a table that is filled one lead byte at a time on first use, so
 * each lead's 256 trail values are converted once and then read from memory. Single bytes use a
 * fixed arithmetic mapping.
 */
#include "editor/core/cell_text.h"

#include <array>
#include <memory>
#include <string>

#include "platform/codepage.h"

namespace tolvar::quillo {

namespace {

// Decoded pairs, one block of 256 per lead byte, filled on first use.
struct PairTable {
    // One block of 256 units per lead byte, allocated lazily; a lead that is never seen costs only
    // a null pointer.
    std::array<std::unique_ptr<std::array<char16_t, 256>>, 256> blocks;

    char16_t lookup(unsigned char lead, unsigned char trail) {
        auto& block = blocks[lead];
        if (!block) {
            block = std::make_unique<std::array<char16_t, 256>>();
            // The whole block is filled on first use, invalid trail bytes included, so later
            // lookups never convert again.
            for (int t = 0; t < 256; ++t) (*block)[t] = decode(lead, static_cast<unsigned char>(t));
        }
        return (*block)[trail];
    }

    static char16_t decode(unsigned char lead, unsigned char trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        std::string utf8;
        try {
            utf8 = tolvar::cp932ToUtf8(std::string_view(pair, 2));
        } catch (...) {
            return u'・';
        }
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
        // A three-byte UTF-8 result is folded into one code unit: E3 83 BB gives 0x3000 | 0x0C0 |
        // 0x3B = 0x30FB.
        if (utf8.size() == 3) {
            return static_cast<char16_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
        }
        if (utf8.size() == 2) return static_cast<char16_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
        // A one-byte result, or a four-byte one that would need a surrogate pair, also falls back.
        return u'・';
    }
};

char16_t unitOfByte(unsigned char c) {
    // Printable ASCII maps to itself, and 0xA1 to 0xDF map linearly from 0xFF61, so 0xDF gives
    // 0xFF9F. Control bytes and all other bytes fall back.
    if (c >= 0x20 && c < 0x7F) return c;
    if (c >= 0xA1 && c <= 0xDF) return static_cast<char16_t>(0xFF61 + (c - 0xA1));
    return u'・';
}

}  // namespace

char16_t unitOfPair(unsigned char lead, unsigned char trail) {
    static PairTable table;
    return table.lookup(lead, trail);
}

void layCells(std::string_view row, const LeadByteTable& lead, int tabSpace, std::vector<Cell>& cells) {
    cells.clear();
    std::size_t column = 0;
    for (std::size_t i = 0; i < row.size();) {
        const auto c = static_cast<unsigned char>(row[i]);
        Cell cell;
        cell.offset = i;
        cell.column = column;
        if (c == '\t') {
            // A tab reaches the next multiple of tabSpace: at column 5 with tabSpace 4, next = (5
            // / 4 + 1) × 4 = 8 and the width is 3; at column 8 the width is 4.
            const std::size_t next = (column / tabSpace + 1) * tabSpace;
            cell.width = static_cast<unsigned char>(next - column);
            cell.unit = 0;
        } else if (lead.isLead(c) && i + 1 < row.size()) {
            cell.width = 2;
            cell.bytes = 2;
            cell.unit = unitOfPair(c, static_cast<unsigned char>(row[i + 1]));
        } else {
            cell.unit = unitOfByte(c);
        }
        column += cell.width;
        i += cell.bytes;
        cells.push_back(cell);
    }
}

}  // namespace tolvar::quillo
