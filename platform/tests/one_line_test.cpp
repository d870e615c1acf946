/*
 * Tests oneLine, which turns each control character and each line or paragraph separator into one
 * space. Other text, including non-ASCII characters and bytes that are not valid UTF-8, passes
 * through unchanged.
 */
#include "platform/one_line.h"

#include <gtest/gtest.h>

namespace {

TEST(OneLine, EveryControlBecomesASpaceAndTextStays) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"", ""},
        {"受注システム ok", "受注システム ok"},
        {"a\r\nb\nc\rd", "a  b c d"},
        {"tab\there", "tab here"},
        {"\x1b[31mred\x07\x7f", " [31mred  "},
        {"c1 \xc2\x9b" "2J and \xc2\xa0 kept", "c1  2J and \xc2\xa0 kept"},
        {"sep\xe2\x80\xa8" "and\xe2\x80\xa9" "end \xe2\x80\xa6", "sep and end \xe2\x80\xa6"},
        {"bad \xff\xc2", "bad \xff\xc2"},
    };
    for (const Case& c : cases) EXPECT_EQ(tolvar::oneLine(c.text), c.line) << c.text;
    // The explicit length lets the NUL reach oneLine, where it becomes a space like any other
    // control.
    EXPECT_EQ(tolvar::oneLine(std::string_view("nul\0in", 6)), "nul in");
}

}  // namespace
