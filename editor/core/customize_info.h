#pragma once
// The editor's settings record as the registry value "XCust" keeps it: 516
// bytes, little-endian. Records of the older 432-byte layout are accepted on
// reading.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/core/editor_settings.h"

namespace tolvar::quillo {

// The font description as a LOGFONTA stores it (60 bytes).
struct LogFont {
    std::int32_t height = 16;
    std::int32_t width = 8;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 400;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 128;  // Shift-JIS
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0x31;  // fixed pitch, modern
    std::string faceName = "Noto Sans Mono CJK JP";  // at most 31 bytes

    bool operator==(const LogFont&) const = default;
};

struct CCustomizeInfo {
    static constexpr std::size_t kSize = 516;
    static constexpr std::size_t kOldSize = 432;

    LogFont font;
    bool horizontalBar = true;  // ScrollBars bit 0
    bool verticalBar = true;    // ScrollBars bit 1
    std::int32_t WrapMode = 0;
    std::int32_t MarginNormal = 80;
    std::int32_t MarginQuote = 80;
    std::int32_t TabSpace = 8;
    std::int32_t KanjiRead = 0;
    std::int32_t KanjiWrite = 0;
    std::int32_t SaveCrLf = 0;
    std::int32_t LineSpace = 0;
    std::int32_t HiliteTag = -1;
    bool ShowEOF = true;
    bool ShowCR = true;
    bool ShowTab = false;
    bool ShowLineNumber = false;
    bool ShowLogicalLine = false;
    bool WordWrap = true;
    bool FaceWrap = false;
    bool KinsokuWrap = true;
    bool SaveTabToSpace = false;
    bool SaveInsertCR = false;
    bool AutoIndent = false;
    bool Overwrite = false;
    bool Hilite = true;
    bool LinkURL = true;
    bool LinkMailTo = true;
    bool LinkDoubleClick = false;
    bool SevenBitKanji = true;
    bool CrLfSeparateMark = false;
    bool ShowRuler = false;
    bool DeleteEmpty = true;
    bool ControlIME = false;
    bool ShowDbSpace = false;
    char KanjiInChar = 'B';
    char KanjiOutChar = 'B';
    char TagLeft = 0;   // 0: none
    char TagRight = 0;  // 0: none
    std::array<std::uint8_t, 4> oldQuoteMark{};  // the quote mark of the 432-byte layout
    std::string KinsokuBegin = defaultKinsokuBegin();  // at most 127 bytes
    std::string KinsokuEnd = defaultKinsokuEnd();      // at most 127 bytes
    std::string PrefixList = ">|";                     // at most 39 bytes
    bool SelLinkContextMenu = false;
    std::string Prefix = ">";  // at most 79 bytes
    bool verticalPageLonger = false;    // ScrollBars bit 3
    bool horizontalPageLonger = false;  // ScrollBars bit 2
    bool verticalBarKept = false;       // ScrollBars bit 5
    bool horizontalBarKept = false;     // ScrollBars bit 4

    // The ScrollBars property assembled from, or spread over, the six fields.
    int scrollBars() const;
    void setScrollBars(int bits);

    std::string toBytes() const;
    // A record of 516 or 432 bytes; anything else gives nothing. Numbers are
    // clamped to the ranges their properties accept and texts end within
    // their fields, so a damaged record cannot upset the editor.
    static std::optional<CCustomizeInfo> fromBytes(std::string_view bytes);

    // The settings the document, layout and file code work with.
    void applyTo(EditorSettings& settings) const;

    bool operator==(const CCustomizeInfo&) const = default;
};

}  // namespace tolvar::quillo
