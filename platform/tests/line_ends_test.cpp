/*
 * Tests line splitting and rewriting. LoneCr::IsText treats a CR not followed by LF as ordinary
 * text, while LoneCr::EndsLine ends a line there. LF and CR LF end a line in both modes, and an
 * end at the very end of the text adds no empty line.
 */
#include "platform/line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvar;

namespace {

std::vector<std::string> lines(std::string_view text, LoneCr loneCr) {
    std::vector<std::string> out;
    forEachLine(text, loneCr, [&](std::string_view line) { out.emplace_back(line); });
    return out;
}

}  // namespace

TEST(LineEnds, SplitsByTheKindOfText) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V file;    // LoneCr::IsText
        V editor;  // LoneCr::EndsLine
    };
    const Case cases[] = {
        {"", {}, {}},
        {"a", {"a"}, {"a"}},
        {"a\r\n", {"a"}, {"a"}},
        {"a\r\n\r\nb", {"a", "", "b"}, {"a", "", "b"}},
        {"a\nb\r\n", {"a", "b"}, {"a", "b"}},
        {"a\rb\r\r\n", {"a\rb\r"}, {"a", "b", ""}},
        {"\r", {"\r"}, {""}},
        {"\n\n", {"", ""}, {"", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lines(c.text, LoneCr::IsText), c.file) << c.text;
        EXPECT_EQ(lines(c.text, LoneCr::EndsLine), c.editor) << c.text;
    }
}

TEST(LineEnds, FindsTheEndAndItsSize) {
    // at is where the end starts and size is its length: 2 for CR LF, 1 for a lone CR. With
    // IsText, "ab\rcd" has no end at all.
    EXPECT_EQ(findLineEnd("ab\r\ncd", 0, LoneCr::EndsLine).at, 2u);
    EXPECT_EQ(findLineEnd("ab\r\ncd", 0, LoneCr::IsText).size, 2u);
    EXPECT_EQ(findLineEnd("ab\rcd", 0, LoneCr::EndsLine).size, 1u);
    EXPECT_EQ(findLineEnd("ab\rcd", 0, LoneCr::IsText).at, std::string_view::npos);
    // A CR before the search start is not part of the end found.
    EXPECT_EQ(findLineEnd("a\r\nb", 2, LoneCr::IsText).at, 2u);
}

TEST(LineEnds, EveryKindOfLineEndIsWrittenAsAsked) {
    // Each CR LF, lone CR and LF becomes the requested end, and text after the last end gets none
    // added.
    EXPECT_EQ(withLineEnds("a\r\nb\rc\nd", "\r\n"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(withLineEnds("a\r\nb\rc\nd\r", "\n"), "a\nb\nc\nd\n");
    // "\r\r\n\n" holds three ends: a lone CR, a CR LF and an LF.
    EXPECT_EQ(withLineEnds("\r\r\n\n", "\n"), "\n\n\n");
    EXPECT_EQ(withLineEnds("", "\r\n"), "");
}
