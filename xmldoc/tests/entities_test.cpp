#include <gtest/gtest.h>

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

TEST(Entities, DecodeKnowsOnlyTheFiveReferences) {
    EXPECT_EQ(DecodeEntities("&lt;&gt;&quot;&apos;&amp;"), "<>\"'&");
    EXPECT_EQ(DecodeEntities("&amp;lt;"), "&lt;");  // one level only
    EXPECT_EQ(DecodeEntities("&#60;&#x3C;&nbsp;&"), "&#60;&#x3C;&nbsp;&");
    EXPECT_EQ(DecodeEntities("&&lt;"), "&<");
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
