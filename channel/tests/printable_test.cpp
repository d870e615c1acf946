#include <gtest/gtest.h>

#include "channel/printable.h"

using namespace tolvar::channel;

TEST(Printable, EscapesWhatWouldBreakTheLineOrDriveTheTerminal) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain ｱﾌﾟﾘ 停止", "plain ｱﾌﾟﾘ 停止"},
        {"tab\tkept", "tab\tkept"},
        {"a\nb\rc", "a\\nb\\rc"},
        {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"C:\\dir", "C:\\\\dir"},
        {"next\xc2\x85line\xe2\x80\xa8para\xe2\x80\xa9", "next\\u0085line\\u2028para\\u2029"},
        {"\xff\xc3(", "\\xff\\xc3("},  // not UTF-8
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(printable(text), shown) << shown;
}

TEST(Printable, ExcerptsCutLongTextsBetweenCharacters) {
    EXPECT_EQ(excerpt("short\n"), "short\\n");
    EXPECT_EQ(excerpt(std::string(10000, 'x')), std::string(64, 'x') + "…");
    // 3 bytes each: a cut at 64 bytes falls inside the 22nd character.
    std::string kana;
    for (int i = 0; i < 30; ++i) kana += "あ";
    std::string first21;
    for (int i = 0; i < 21; ++i) first21 += "あ";
    EXPECT_EQ(excerpt(kana), first21 + "…");
}
