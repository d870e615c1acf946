/*
 * Checks how clsTagString classifies the first tag of a string: its type number, name, attributes,
 * the text before it and the text after it. Both the tokenizer's result and the expected case are
 * rendered into one string layout, so a failure shows every field side by side. A second test
 * feeds one tag with 50 000 attributes over 1000 repeating names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmldoc/clsTagString.h"

using namespace tolvar::xml;

namespace {

// One expectation. Going by the cases, type is 0 for plain text, 1 for a start tag, 2 for an end
// tag, 4 for a self-closed tag and 5 for a declaration.
struct TokenCase {
    const char* input;
    int type;
    const char* name;
    std::vector<std::pair<std::string, std::string>> attributes;
    const char* before;
    const char* after;
};

// The braces around each field make empty and space-only values visible. Attributes are listed in
// the order the tokenizer stored them, so the order is checked too.
std::string describe(const clsTagString& tag) {
    std::string out = std::to_string(tag.TagType) + " [" + std::string(tag.TagName) + "]";
    for (const auto& [name, value] : tag.TagAttr)
        out += " {" + std::string(name) + "}={" + std::string(value) + "}";
    return out + " before={" + std::string(tag.BeforeText) + "} after={" + std::string(tag.AfterText) + "}";
}

// Uses the same layout as the other describe, so a single EXPECT_EQ compares every field.
std::string describe(const TokenCase& c) {
    std::string out = std::to_string(c.type) + " [" + c.name + "]";
    for (const auto& [name, value] : c.attributes) out += " {" + name + "}={" + value + "}";
    return out + " before={" + c.before + "} after={" + c.after + "}";
}

}  // namespace

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizer, ClassifiesTheFirstTag) {
    clsTagString tag;
    // Only the first tag is read; whatever follows it stays in AfterText, as the "p<a>q<b>" case
    // shows.
    tag.InputString(GetParam().input);
    EXPECT_EQ(describe(tag), describe(GetParam())) << "input: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(Cases, Tokenizer, ::testing::Values(
    TokenCase{"plain text", 0, "", {}, "plain text", ""},
    TokenCase{"x > y <b>", 0, "", {}, "x > y <b>", ""},          // ">" ahead of "<": all text
    TokenCase{"a <b", 0, "", {}, "a <b", ""},                    // "<" without ">"
    TokenCase{"p<a>q<b>", 1, "a", {}, "p", "q<b>"},
    TokenCase{"< /a >rest", 2, "a", {}, "", "rest"},
    TokenCase{"</a b=1>", 2, "a b=1", {}, "", ""},                // end tags read no attributes
    TokenCase{"<b/>", 4, "b", {}, "", ""},
    TokenCase{"<b x=\"1\" / >", 4, "b", {{"x", "1"}}, "", ""},
    TokenCase{"<?xml version=\"1.0\" encoding=\"x\"?>", 5, "xml", {{"version", "1.0"}, {"encoding", "x"}}, "", ""},
    TokenCase{"<?>", 5, "", {}, "", ""},
    TokenCase{"<!-- note -->", 1, "!--", {}, "", ""},           // a word without "=" is dropped at the end
    TokenCase{"<!DOCTYPE x>", 1, "!DOCTYPE", {}, "", ""},
    TokenCase{"<a b=1 c = \"x y\">", 1, "a", {{"b", "1"}, {"c", "x y"}}, "", ""},
    TokenCase{"<a b='1'>", 1, "a", {{"b", "'1'"}}, "", ""},
    TokenCase{"<a b>", 1, "a", {}, "", ""},
    TokenCase{"<a x y=2>", 1, "a", {{"x y", "2"}}, "", ""},       // the word joins the next name
    TokenCase{"<a b=\"open>", 1, "a", {{"b", "\"open"}}, "", ""},  // no closing quote: all of the rest
    TokenCase{"<a b=1 b=2 c=3>", 1, "a", {{"b", "2"}, {"c", "3"}}, "", ""},
    TokenCase{"<a\tb=1>", 1, "a\tb=1", {}, "", ""},              // a tab is no separator
    TokenCase{"<>", 1, "", {}, "", ""}));

// The names n0 to n999 each repeat 50 times. A repeated name keeps its first place and takes the
// last value: n0 is set at i = 0, 1000, ..., 49000, so it stays first with "49000".
TEST(TokenizerAttributes, ManyRepeatedNamesStayLinear) {
    std::string tag = "<a";
    for (int i = 0; i < 50000; ++i) tag += " n" + std::to_string(i % 1000) + "=" + std::to_string(i);
    tag += ">";
    clsTagString tokens;
    tokens.InputString(tag);
    ASSERT_EQ(tokens.TagAttr.size(), 1000u);
    EXPECT_EQ(tokens.TagAttr[0].first, "n0");
    EXPECT_EQ(tokens.TagAttr[0].second, "49000");
}
