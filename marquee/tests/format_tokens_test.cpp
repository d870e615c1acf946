/*
 * Table-driven checks that tokenizeMarqueeText turns marquee text into picture, font, colour and
 * text tokens, plus a check that parseColorCode clamps its components. Each Case pairs an input
 * with the exact token list expected, built with the small helpers below, and the parameterized
 * test compares the whole vector at once.
 */
#include <gtest/gtest.h>

#include "marquee/core/format_tokens.h"

namespace tolvar::marquee {
namespace {

using Kind = FormatToken::Kind;

// Fields a kind does not use are left empty or zero, so an expected token equals the tokenizer's
// output only if the tokenizer leaves them that way too.
FormatToken text(std::string s) { return {Kind::Text, std::move(s), 0, 0}; }
FormatToken picture(int n) { return {Kind::Picture, {}, n, 0}; }
FormatToken font(int n) { return {Kind::Font, {}, n, 0}; }
FormatToken color(OleColor c) { return {Kind::Color, {}, 0, c}; }

struct Case {
    const char* input;
    std::vector<FormatToken> expected;
};

class Tokenize : public ::testing::TestWithParam<Case> {};

TEST_P(Tokenize, Splits) { EXPECT_EQ(tokenizeMarqueeText(GetParam().input), GetParam().expected); }

// A bare <COLOR> yields colour 0, components may come in any order with or without spaces, and a
// "<" that does not open an exact code becomes a one-character text token with the rest read on as
// text.
INSTANTIATE_TEST_SUITE_P(
    Codes, Tokenize,
    ::testing::Values(
        Case{"", {}},
        Case{"Parvi Marquee", {text("Parvi Marquee")}},
        Case{"<IMG 1>a<IMG 9>", {picture(1), text("a"), picture(9)}},
        Case{"<H 0>x<H 5>y", {font(0), text("x"), font(5), text("y")}},
        Case{"<COLOR R255>赤<COLOR>黒", {color(rgb(255, 0, 0)), text("赤"), color(0), text("黒")}},
        Case{"<COLOR R1G2B3>", {color(rgb(1, 2, 3))}},
        Case{"<COLOR B7 R9>", {color(rgb(9, 0, 7))}},
        // Only the exact spellings are codes; anything else with "<" is text.
        Case{"<IMG 0>", {text("<"), text("IMG 0>")}},
        Case{"<H 6>x", {text("<"), text("H 6>x")}},
        Case{"<img 1><IMG  1><H 1 >", {text("<"), text("img 1>"), text("<"), text("IMG  1>"), text("<"), text("H 1 >")}},
        Case{"a<b", {text("a"), text("<"), text("b")}},
        Case{"<<IMG 2>", {text("<"), picture(2)}},
        Case{"ｱｲｳ<", {text("ｱｲｳ"), text("<")}},
        // An unclosed colour code cannot loop: the rest is text.
        Case{"x<COLOR R255 y", {text("x"), text("<COLOR R255 y")}}));

// Out-of-range components clamp: 256 and a twenty-digit number both give 255, and -5 gives 0.
TEST(ColorCode, ComponentsSaturateInsteadOfWrapping) {
    EXPECT_EQ(parseColorCode("<COLOR R256G99999999999999999999B255>"), rgb(255, 255, 255));
    EXPECT_EQ(parseColorCode("<COLOR R-5>"), rgb(0, 0, 0));
}

}  // namespace
}  // namespace tolvar::marquee
