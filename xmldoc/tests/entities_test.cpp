#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "xmldoc/entities.h"

using namespace tolvar::xml;

TEST(Entities, EncodeReplacesTheFiveCharacters) {
    EXPECT_EQ(EncodeEntities("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    EXPECT_EQ(EncodeEntities("&amp;"), "&amp;amp;");
    EXPECT_EQ(EncodeEntities("日本語"), "日本語");
    // Long text is scanned a word at a time: a character at every place of a word.
    const std::string plain = "0123456789abcdefghij";
    for (std::size_t at = 0; at <= plain.size(); ++at)
        EXPECT_EQ(EncodeEntities(plain.substr(0, at) + "'" + plain.substr(at)),
                  plain.substr(0, at) + "&apos;" + plain.substr(at));
}

// Both decoders: the one in place (texts) and the one into the read's pool
// (attribute values).
TEST(Entities, DecodeKnowsOnlyTheFiveReferences) {
    const std::pair<std::string, std::string> cases[] = {
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&amp;lt;", "&lt;"},  // one level only
        {"&#60;&#x3C;&nbsp;&", "&#60;&#x3C;&nbsp;&"},
        {"&&lt;", "&<"},
        {"a&l", "a&l"}, {"&am", "&am"}, {"&ap", "&ap"}, {"&apos", "&apos"}, {"&quot", "&quot"}, {"&g;", "&g;"},
        {"&ampx;", "&ampx;"}, {"x&amp;", "x&"},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(DecodeEntities(text), decoded) << text;
        std::string out(text.size(), '\0');
        out.resize(static_cast<std::size_t>(putDecoded(out.data(), text) - out.data()));
        EXPECT_EQ(out, decoded) << text;
    }
}

TEST(Entities, DecodeUndoesEncode) {
    for (const char* text : {"", "&", "&amp;", "<&lt;>", "'\"&quot;", "a&amp;lt;b", "&&&;;;"})
        EXPECT_EQ(DecodeEntities(EncodeEntities(text)), text) << text;
}

// The reader decodes an element's text again each time an end tag meets it;
// decoding only from the remembered position must equal decoding it all.
TEST(Entities, DecodingFromTheStablePositionEqualsDecodingEverything) {
    const std::vector<std::string> pieces = {"x&", "amp;", "lt;", " &q", "uot; &amp;amp;", "y", "&a", "p", "os;", ""};
    std::string incremental;
    std::string whole;
    std::size_t from = 0;
    for (const auto& piece : pieces) {
        incremental += piece;
        from = decodeInPlace(incremental, from);
        whole = DecodeEntities(whole + piece);
        ASSERT_EQ(incremental, whole) << "after piece " << piece;
    }
}
