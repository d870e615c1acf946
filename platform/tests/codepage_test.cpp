/*
 * Tests utf8ToCp932, cp932ToUtf8 and cp932ByteLength. Round trips cover fixed cases, and the tests
 * check whether invalid bytes and uncodable characters are raised or replaced. The results must
 * also agree with the system iconv. That covers each single high byte and each lead byte paired
 * with every trail byte, and each code point from U+0080 to U+FFFF except surrogates. IconvReferee
 * wraps one iconv conversion and returns its output, or nothing when iconv refuses the input.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>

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
    // cp932ByteLength must predict exactly the byte size that utf8ToCp932 produces.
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
        // The error names the character by its U+ code point in hex.
        EXPECT_NE(e.description().find("U+1F600"), std::string::npos) << e.description();
    }
    EXPECT_EQ(utf8ToCp932("x😀あ", OnInvalid::Replace), "x?\x82\xA0");
    // The byte count counts the replacement '?' as one byte, giving 4 for x, ?, and the two bytes
    // of あ.
    EXPECT_EQ(cp932ByteLength("x😀あ"), 4u);
}

// iconv is the authority on code page 932: every character it knows
// converts as it says, and every one it refuses is refused.
class IconvReferee {
public:
    IconvReferee(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvReferee() { iconv_close(cd_); }
    std::optional<std::string> operator()(const std::string& input) {
        // Null arguments reset iconv's shift state, so each input is converted from a fresh start.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* src = const_cast<char*>(input.data());
        std::size_t srcLeft = input.size();
        char* dst = out;
        std::size_t dstLeft = sizeof out;
        // Input counts as refused when iconv fails or leaves bytes unconverted, such as a lead
        // byte with no trail; 16 output bytes are enough for one character.
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft) return std::nullopt;
        return std::string(out, sizeof out - dstLeft);
    }

private:
    iconv_t cd_;
};

TEST(CodePage, AgreesWithIconvOnEveryCharacter) {
    IconvReferee toUtf8("UTF-8", "CP932");
    std::vector<std::string> inputs;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        inputs.push_back(std::string(1, static_cast<char>(lead)));
        // Each byte 0x80 to 0xFF is tried alone, and each lead byte is also tried with every trail
        // byte from 0 to 0xFF.
        for (int trail = 0; trail <= 0xFF && isCp932LeadByte(static_cast<unsigned char>(lead)); ++trail)
            inputs.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
    for (const auto& input : inputs) {
        if (const auto expected = toUtf8(input))
            EXPECT_EQ(cp932ToUtf8(input), *expected) << "code page 932 bytes " << input;
        else
            EXPECT_THROW(cp932ToUtf8(input), NumberedError) << "code page 932 bytes " << input;
        // Stops at the first mismatch so one fault does not report thousands of times.
        if (HasFailure()) return;
    }

    IconvReferee toCp932("CP932", "UTF-8");
    for (std::uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        // Surrogate code points have no valid UTF-8 form and are skipped.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string utf8;
        if (cp < 0x800) {
            // Two-byte UTF-8 form, e.g. U+00E9: 0xC0 | 0xE9 >> 6 is 0xC3, and 0x80 | (0xE9 & 0x3F)
            // is 0xA9.
            utf8 = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        }
        const auto expected = toCp932(utf8);
        // A character iconv refuses must come out as a single '?' in Replace mode.
        EXPECT_EQ(utf8ToCp932(utf8, OnInvalid::Replace), expected.value_or("?")) << "U+" << std::hex << cp;
        if (HasFailure()) return;
    }
}

TEST(CodePage, MalformedUtf8IsRefusedAsIconvRefusesIt) {
    IconvReferee toCp932("CP932", "UTF-8");
    // Overlong forms, an encoded surrogate, stray and cut continuation bytes.
    for (const std::string bad : {"\xC1\xA1", "\xE0\x82\xA7", "\xED\xA0\x80", "\x80", "\xE3\x81", "\xF0\x9F\x98"}) {
        // iconv refuses each sample, and utf8ToCp932 must throw for each one too.
        EXPECT_FALSE(toCp932(bad)) << bad;
        EXPECT_THROW(utf8ToCp932(bad), NumberedError) << bad;
    }
}
