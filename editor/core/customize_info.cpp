/*
 * Converts CCustomizeInfo to and from its fixed little-endian byte record, and copies it into
 * EditorSettings. The record's layout lives in the offset constants plus two pointer arrays,
 * flagFields and numberFields. toBytes and fromBytes both walk those arrays, so the stored order
 * is defined in one place and the two directions cannot drift apart. toBytes always writes the
 * 516-byte layout. fromBytes also reads the 432-byte layout, takes its prefix from the old
 * quote-mark bytes, clamps every number and cuts every text at its field. applyTo then copies the
 * subset that the document and the file code use.
 */
#include "editor/core/customize_info.h"

#include <algorithm>
#include <cstring>

#include "platform/little_endian.h"

namespace tolvar::quillo {
namespace {

// Offsets of the record's fields.
constexpr std::size_t kFont = 0, kFaceName = 28, kHorizontalBar = 60, kVerticalBar = 64,
                      kWrapMode = 68, kFlags = 104, kKanjiInChar = 126, kOldQuoteMark = 130,
                      kKinsokuBegin = 134, kKinsokuEnd = 262, kPrefixList = 390,
                      kSelLinkContextMenu = 430, kPrefix = 431, kVerticalPageLonger = 511;

// The one-byte flags from offset 104, in stored order.
template <class Info>
auto flagFields(Info& info) {
    // Entry i lives at byte kFlags + i. The 22 entries fill bytes 104..125, ending just before
    // kKanjiInChar at 126, so adding a flag here moves into those bytes.
    return std::array{&info.ShowEOF,        &info.ShowCR,          &info.ShowTab,
                      &info.ShowLineNumber, &info.ShowLogicalLine, &info.WordWrap,
                      &info.FaceWrap,       &info.KinsokuWrap,     &info.SaveTabToSpace,
                      &info.SaveInsertCR,   &info.AutoIndent,      &info.Overwrite,
                      &info.Hilite,         &info.LinkURL,         &info.LinkMailTo,
                      &info.LinkDoubleClick, &info.SevenBitKanji,  &info.CrLfSeparateMark,
                      &info.ShowRuler,      &info.DeleteEmpty,     &info.ControlIME,
                      &info.ShowDbSpace};
}

// These nine int32 fields are stored 4 bytes apart from 68, filling 68..103 up to kFlags. As a
// template, the function yields const pointers for toBytes and writable ones for fromBytes.
template <class Info>
auto numberFields(Info& info) {
    return std::array{&info.WrapMode, &info.MarginNormal, &info.MarginQuote, &info.TabSpace,
                      &info.KanjiRead, &info.KanjiWrite, &info.SaveCrLf, &info.LineSpace,
                      &info.HiliteTag};
}

// Copies at most field - 1 bytes and writes no terminator, relying on toBytes having zero-filled
// the record. A 40-byte face name therefore keeps only its first 31 bytes, followed by a zero.
void putText(std::string& record, std::size_t at, std::size_t field, const std::string& text) {
    std::size_t n = std::min(text.size(), field - 1);
    std::memcpy(record.data() + at, text.data(), n);
}

// A zero-terminated text; one that fills its field is cut before the last byte.
std::string getText(std::string_view record, std::size_t at, std::size_t field) {
    // Reads at most field - 1 bytes, so a field with no zero still gives a bounded string. Both
    // accepted record sizes hold every field this reads: Prefix ends at 510 and, in the old
    // layout, PrefixList ends at 429.
    std::string_view f = record.substr(at, field - 1);
    return std::string(f.substr(0, f.find('\0')));
}

// Reinterprets the stored unsigned value as signed, so that HiliteTag -1, stored as 0xFFFFFFFF,
// reads back as -1.
std::int32_t getI32At(std::string_view record, std::size_t at) {
    return static_cast<std::int32_t>(tolvar::readLe32At(record, at));
}

// Limits each number to the range its property accepts, so the enum casts in applyTo receive only
// listed values. For example, TabSpace 0 becomes 1 and TabSpace 100 becomes 16.
void clampNumbers(CCustomizeInfo& info) {
    info.WrapMode = std::clamp(info.WrapMode, 0, 2);
    info.MarginNormal = std::clamp(info.MarginNormal, 16, 1000);
    info.MarginQuote = std::clamp(info.MarginQuote, 16, 1000);
    info.TabSpace = std::clamp(info.TabSpace, 1, 16);
    info.KanjiRead = std::clamp(info.KanjiRead, 0, 3);
    info.KanjiWrite = std::clamp(info.KanjiWrite, 0, 3);
    info.SaveCrLf = std::clamp(info.SaveCrLf, 0, 3);
    info.LineSpace = std::clamp(info.LineSpace, 0, 30);
    info.HiliteTag = std::clamp(info.HiliteTag, -1, 4);
}

}  // namespace

// Each field has its own bit. For example, horizontal and vertical bars with nothing else give 3.
int CCustomizeInfo::scrollBars() const {
    return (horizontalBar ? 1 : 0) | (verticalBar ? 2 : 0) | (horizontalPageLonger ? 4 : 0) |
           (verticalPageLonger ? 8 : 0) | (horizontalBarKept ? 16 : 0) |
           (verticalBarKept ? 32 : 0);
}

// Bits above 5 are ignored, so 0x41 sets only horizontalBar.
void CCustomizeInfo::setScrollBars(int bits) {
    horizontalBar = bits & 1;
    verticalBar = bits & 2;
    horizontalPageLonger = bits & 4;
    verticalPageLonger = bits & 8;
    horizontalBarKept = bits & 16;
    verticalBarKept = bits & 32;
}

// Starts from kSize zero bytes, so unused gaps and the final byte 515 stay zero and putText fields
// end in zero.
std::string CCustomizeInfo::toBytes() const {
    std::string r(kSize, '\0');
    const std::int32_t longs[] = {font.height, font.width, font.escapement, font.orientation,
                                  font.weight};
    for (std::size_t i = 0; i < 5; ++i) tolvar::writeLe32At(r, kFont + 4 * i, static_cast<std::uint32_t>(longs[i]));
    const std::uint8_t bytes[] = {font.italic,       font.underline,     font.strikeOut,
                                  font.charSet,      font.outPrecision,  font.clipPrecision,
                                  font.quality,      font.pitchAndFamily};
    // The eight font bytes follow the five 4-byte longs, filling bytes 20..27.
    for (std::size_t i = 0; i < 8; ++i) r[20 + i] = static_cast<char>(bytes[i]);
    putText(r, kFaceName, 32, font.faceName);
    tolvar::writeLe32At(r, kHorizontalBar, horizontalBar);
    tolvar::writeLe32At(r, kVerticalBar, verticalBar);
    auto numbers = numberFields(*this);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        tolvar::writeLe32At(r, kWrapMode + 4 * i, static_cast<std::uint32_t>(*numbers[i]));
    auto flags = flagFields(*this);
    for (std::size_t i = 0; i < flags.size(); ++i) r[kFlags + i] = *flags[i] ? 1 : 0;
    // KanjiInChar, KanjiOutChar, TagLeft and TagRight occupy the four bytes 126..129.
    r[kKanjiInChar] = KanjiInChar;
    r[kKanjiInChar + 1] = KanjiOutChar;
    r[kKanjiInChar + 2] = TagLeft;
    r[kKanjiInChar + 3] = TagRight;
    // The four old quote-mark bytes are written back unchanged, so a record read from the old
    // layout keeps them.
    std::memcpy(r.data() + kOldQuoteMark, oldQuoteMark.data(), oldQuoteMark.size());
    putText(r, kKinsokuBegin, 128, KinsokuBegin);
    putText(r, kKinsokuEnd, 128, KinsokuEnd);
    putText(r, kPrefixList, 40, PrefixList);
    r[kSelLinkContextMenu] = SelLinkContextMenu ? 1 : 0;
    putText(r, kPrefix, 80, Prefix);
    // The two page-longer flags and the two bar-kept flags are stored as single bytes at 511..514,
    // apart from the 32-bit bar fields at 60 and 64.
    r[kVerticalPageLonger] = verticalPageLonger ? 1 : 0;
    r[kVerticalPageLonger + 1] = horizontalPageLonger ? 1 : 0;
    r[kVerticalPageLonger + 2] = verticalBarKept ? 1 : 0;
    r[kVerticalPageLonger + 3] = horizontalBarKept ? 1 : 0;
    return r;
}

std::optional<CCustomizeInfo> CCustomizeInfo::fromBytes(std::string_view r) {
    // Only the two known sizes are read; a short or padded record gives nothing rather than a
    // partial read.
    if (r.size() != kSize && r.size() != kOldSize) return std::nullopt;
    CCustomizeInfo info;
    std::int32_t* longs[] = {&info.font.height, &info.font.width, &info.font.escapement,
                             &info.font.orientation, &info.font.weight};
    for (std::size_t i = 0; i < 5; ++i) *longs[i] = getI32At(r, kFont + 4 * i);
    std::uint8_t* bytes[] = {&info.font.italic,       &info.font.underline,
                             &info.font.strikeOut,    &info.font.charSet,
                             &info.font.outPrecision, &info.font.clipPrecision,
                             &info.font.quality,      &info.font.pitchAndFamily};
    for (std::size_t i = 0; i < 8; ++i) *bytes[i] = static_cast<std::uint8_t>(r[20 + i]);
    info.font.faceName = getText(r, kFaceName, 32);
    // Any nonzero value counts as true, not only 1.
    info.horizontalBar = tolvar::readLe32At(r, kHorizontalBar) != 0;
    info.verticalBar = tolvar::readLe32At(r, kVerticalBar) != 0;
    auto numbers = numberFields(info);
    for (std::size_t i = 0; i < numbers.size(); ++i) *numbers[i] = getI32At(r, kWrapMode + 4 * i);
    clampNumbers(info);
    auto flags = flagFields(info);
    for (std::size_t i = 0; i < flags.size(); ++i) *flags[i] = r[kFlags + i] != 0;
    info.KanjiInChar = r[kKanjiInChar];
    info.KanjiOutChar = r[kKanjiInChar + 1];
    info.TagLeft = r[kKanjiInChar + 2];
    info.TagRight = r[kKanjiInChar + 3];
    std::memcpy(info.oldQuoteMark.data(), r.data() + kOldQuoteMark, info.oldQuoteMark.size());
    info.KinsokuBegin = getText(r, kKinsokuBegin, 128);
    info.KinsokuEnd = getText(r, kKinsokuEnd, 128);
    info.PrefixList = getText(r, kPrefixList, 40);
    // A 432-byte record has no prefix field, so the prefix is taken from the quote mark up to its
    // first zero. For example, '>' 0 0 0 gives ">", and four nonzero bytes give a four-character
    // prefix. The scroll-bar fields of this layout keep their defaults.
    if (r.size() == kOldSize) {
        // The older layout kept the quote mark in four bytes at 130.
        std::string_view mark = r.substr(kOldQuoteMark, 4);
        info.Prefix = std::string(mark.substr(0, mark.find('\0')));
        info.SelLinkContextMenu = false;
        return info;
    }
    info.SelLinkContextMenu = r[kSelLinkContextMenu] != 0;
    info.Prefix = getText(r, kPrefix, 80);
    info.verticalPageLonger = r[kVerticalPageLonger] != 0;
    info.horizontalPageLonger = r[kVerticalPageLonger + 1] != 0;
    info.verticalBarKept = r[kVerticalPageLonger + 2] != 0;
    info.horizontalBarKept = r[kVerticalPageLonger + 3] != 0;
    return info;
}

// Copies only the properties the document, layout and file code read. Values that came through
// fromBytes are already clamped, so the enum casts receive 0..2 or 0..3.
void CCustomizeInfo::applyTo(EditorSettings& s) const {
    s.wrapMode = static_cast<LineWrap>(WrapMode);
    s.marginNormal = MarginNormal;
    s.marginQuote = MarginQuote;
    s.tabSpace = TabSpace;
    s.wordWrap = WordWrap;
    s.kinsokuWrap = KinsokuWrap;
    s.faceWrap = FaceWrap;
    s.kinsokuBegin = KinsokuBegin;
    s.kinsokuEnd = KinsokuEnd;
    s.prefix = Prefix;
    s.fontCharset = font.charSet;
    s.overwrite = Overwrite;
    s.autoIndent = AutoIndent;
    s.kanjiRead = static_cast<KanjiCode>(KanjiRead);
    s.kanjiWrite = static_cast<KanjiCode>(KanjiWrite);
    s.saveCrLf = static_cast<SaveLineEnds>(SaveCrLf);
    s.saveTabToSpace = SaveTabToSpace;
    s.saveInsertCR = SaveInsertCR;
    s.sevenBitKanji = SevenBitKanji;
    s.kanjiInChar = KanjiInChar;
    s.kanjiOutChar = KanjiOutChar;
    s.deleteEmpty = DeleteEmpty;
}

}  // namespace tolvar::quillo
