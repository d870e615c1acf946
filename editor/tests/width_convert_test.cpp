/*
 * Checks half-width and full-width conversion of CP932 text. Each case is written in UTF-8,
 * converted to CP932, passed through toFullWidth or toHalfWidth with a class mask, and compared
 * after converting back.
 */
#include "editor/core/width_convert.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace tolvar::quillo {
namespace {

TEST(WidthConvert, VoicedMarksAndClasses) {
    const LeadByteTable lead(932);
    struct Case {
        const char* in;
        bool toFull;
        int mask;
        const char* out;
    };
    // A voiced mark joins the kana before it when a combined full-width form exists; otherwise it
    // becomes a separate full-width mark. Kanji, and any class outside the mask, pass through
    // unchanged.
    const Case cases[] = {
        {"ﾊﾟ", true, width_class::kAll, "パ"},
        {"ｳﾞ", true, width_class::kAll, "ヴ"},
        {"ﾜﾞ", true, width_class::kAll, "ワ゛"},
        {"ﾝﾞ", true, width_class::kAll, "ン゛"},
        {"ｶﾞｷﾞｯﾂﾞ", true, width_class::kAll, "ガギッヅ"},
        {"A1 漢", true, width_class::kAll, "Ａ１　漢"},
        {"ガ", false, width_class::kAll, "ｶﾞ"},
        {"ぱッ", false, width_class::kAll, "ﾊﾟｯ"},
        {"ＡＢＣあ", false, width_class::kAlnum, "ABCあ"},
        {"漢字", false, width_class::kAll, "漢字"},
        {"ｱA", true, width_class::kKatakana, "アA"},
    };
    for (const Case& c : cases) {
        const std::string in = utf8ToCp932(c.in);
        const std::string out = c.toFull ? toFullWidth(in, c.mask, lead) : toHalfWidth(in, c.mask, lead);
        EXPECT_EQ(cp932ToUtf8(out), c.out) << c.in;
    }
}

}  // namespace
}  // namespace tolvar::quillo
