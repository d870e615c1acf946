#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "platform/numbered_error.h"

using namespace tolvar;

struct CodePageCase {
    const char* utf8;
    const char* cp932;
};

class CodePageRoundTrip : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageRoundTrip, ConvertsBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(utf8ToCp932(c.utf8), c.cp932);
    EXPECT_EQ(cp932ToUtf8(c.cp932), c.utf8);
    EXPECT_EQ(cp932ByteLength(c.utf8), std::string(c.cp932).size());
}

INSTANTIATE_TEST_SUITE_P(Texts, CodePageRoundTrip, ::testing::Values(
    CodePageCase{"", ""},
    CodePageCase{"plain ASCII \\ ~", "plain ASCII \\ ~"},
    CodePageCase{"あ", "\x82\xA0"},
    CodePageCase{"ﾛｸﾞ", "\xDB\xB8\xDE"},                     // half-width katakana: one byte each
    CodePageCase{"表示", "\x95\x5C\x8E\xA6"},                 // trail byte 0x5C, the backslash
    CodePageCase{"a無応答b\r\n", "a\x96\xB3\x89\x9E\x93\x9A" "b\r\n"},
    CodePageCase{"①", "\x87\x40"}));                          // vendor extension

TEST(CodePage, InvalidBytesRaiseOrAreReplaced) {
    EXPECT_THROW(cp932ToUtf8("ok\x80"), NumberedError);
    EXPECT_THROW(cp932ToUtf8("\x82"), NumberedError);  // lead byte without its trail byte
    EXPECT_EQ(cp932ToUtf8("a\x80" "b", OnInvalid::Replace), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(cp932ToUtf8("a\x82", OnInvalid::Replace), "a\xEF\xBF\xBD");
}

TEST(CodePage, CharactersWithoutCodeRaiseOrBecomeQuestionMarks) {
    try {
        utf8ToCp932("x😀");
        FAIL() << "no error";
    } catch (const NumberedError& e) {
        EXPECT_NE(e.description().find("U+1F600"), std::string::npos) << e.description();
    }
    EXPECT_EQ(utf8ToCp932("x😀あ", OnInvalid::Replace), "x?\x82\xA0");
    EXPECT_EQ(cp932ByteLength("x😀あ"), 4u);
}
