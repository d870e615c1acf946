/*
 * Runs find, replace and search history through the editor core with a test host that records
 * messages and beeps, checking caret, selection, text, undo steps and registry contents. A search
 * goes one way and, at the document's end, reports a message instead of wrapping round.
 */
#include <gtest/gtest.h>

#include "editor/core/editor_commands.h"
#include "editor/core/search_history.h"
#include "editor/core/text_search.h"
#include "editor/tests/commands_test_host.h"

namespace tolvar::quillo {
namespace {

using testing::sj;
using SearchTest = testing::EditorFixture;

TEST_F(SearchTest, FindNextMovesPastTheCurrentMatchAndStopsAtTheEnd) {
    load("one two\r\nthree two", {0, 0});
    EXPECT_TRUE(core.find("two", true, true));
    EXPECT_EQ(core.caret(), (LogicalPos{0, 4}));
    EXPECT_EQ(core.selectedText(), "two");
    EXPECT_TRUE(core.highlightFound());
    core.execCommand(cmd::kFindNext);
    EXPECT_EQ(core.caret(), (LogicalPos{1, 6}));
    core.execCommand(cmd::kFindNext);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "現在位置より下には two は見つかりませんでした");
    EXPECT_EQ(core.caret(), (LogicalPos{1, 6})) << "no wrap-around, nothing moves";
    core.execCommand(cmd::kFindPrevious);
    EXPECT_EQ(core.caret(), (LogicalPos{0, 4}));
    core.execCommand(cmd::kFindPrevious);
    EXPECT_EQ(host.messages.back(), "現在位置より上には two は見つかりませんでした");
    core.execCommand(cmd::kClearHighlight);
    EXPECT_FALSE(core.highlightFound());
}

// Passing false as the second argument ignores case, so "ABC" at byte 3 is found; only single-byte
// letters fold, full-width ones do not.
TEST_F(SearchTest, CaseRuleFoldsOnlySingleByteLetters) {
    load("xx ABC abc", {0, 0});
    EXPECT_TRUE(core.find("abc", true, true));
    EXPECT_EQ(core.caret(), (LogicalPos{0, 7}));
    core.moveCaret({0, 0});
    EXPECT_TRUE(core.find("abc", false, true));
    EXPECT_EQ(core.caret(), (LogicalPos{0, 3}));
    const LeadByteTable lead(932);
    EXPECT_TRUE(textEquals(sj("ａ") + "b", sj("ａ") + "B", false, lead));
    EXPECT_FALSE(textEquals(sj("ａ"), sj("Ａ"), false, lead));
}

TEST_F(SearchTest, TrailBytesAreNeverMatchStarts) {
    // The second byte of 表 is a backslash.
    const std::string text = sj("表") + "\\";
    load(text, {0, 0});
    // The backslash that is the trail byte at byte 1 is skipped, so the match is the real one at
    // byte 2.
    EXPECT_TRUE(core.find("\\", true, true));
    EXPECT_EQ(core.caret(), (LogicalPos{0, 2}));
    core.moveCaret({0, 3});
    EXPECT_FALSE(core.find(sj("表") + "\\\\", true, false));
    // Searching upward from byte 1 starts on a trail byte and finds nothing.
    const auto up = findText(doc(), "\\", true, false, {0, 1}, false);
    EXPECT_FALSE(up.has_value());
}

// Four matches make one undo step; with a CR LF replacement each adds a line, so 3 lines become 7.
TEST_F(SearchTest, ReplaceAllIsOneUndoStep) {
    load("a-a\r\n-\r\naa", {0, 0});
    EXPECT_EQ(core.replaceAll("a", "<a>", true), 4u);
    EXPECT_EQ(doc().text(), "<a>-<a>\r\n-\r\n<a><a>");
    EXPECT_TRUE(doc().modified());
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "a-a\r\n-\r\naa");
    EXPECT_EQ(core.replaceAll("a", "x\r\ny", true), 4u) << "replacements may hold line ends";
    EXPECT_EQ(doc().lineCount(), 7u);
    EXPECT_EQ(core.replaceAll("zz", "y", true), 0u);
    EXPECT_EQ(host.messages.back(), "すべての文章に zz は見つかりませんでした");
}

// With nothing selected the first call only selects a match; later calls replace the selection,
// select the next, and return false once none is left. Undo reverts only the last replacement.
TEST_F(SearchTest, ReplaceReplacesTheMatchingSelectionThenFindsTheNext) {
    load("cat cat cat", {0, 0});
    EXPECT_TRUE(core.replace("cat", "dog", true)) << "nothing selected: only finds";
    EXPECT_EQ(doc().text(), "cat cat cat");
    EXPECT_TRUE(core.replace("cat", "dog", true));
    EXPECT_EQ(doc().text(), "dog cat cat");
    EXPECT_EQ(core.caret(), (LogicalPos{0, 4}));
    core.replace("cat", "dog", true);
    EXPECT_FALSE(core.replace("cat", "dog", true));
    EXPECT_EQ(doc().text(), "dog dog dog");
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "dog dog cat");
    settings.readOnly = true;
    EXPECT_FALSE(core.replace("cat", "dog", true));
    EXPECT_EQ(host.beeps, 1);
}

// Forty pushes keep s39 down to s8; pushing s20 again moves it to the front without a duplicate,
// and "S20" is a separate entry.
TEST_F(SearchTest, HistoryKeepsThirtyTwoDistinctEntriesInTheRegistry) {
    std::vector<std::string> list;
    for (int i = 0; i < 40; ++i) pushHistory(list, "s" + std::to_string(i));
    pushHistory(list, "s20");
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list[0], "s20");
    EXPECT_EQ(list[1], "s39");
    EXPECT_EQ(std::count(list.begin(), list.end(), "s20"), 1);
    pushHistory(list, "S20");
    EXPECT_EQ(list[1], "s20") << "case-sensitive comparison";

    // Each find stores its text in the registry, newest first, along with the last case setting.
    load("word other", {0, 1});
    core.find("other", true, true);
    core.find(sj("漢字"), false, true);
    const SearchHistory h = loadSearchHistory(registry, core.regKey);
    EXPECT_EQ(h.find, (std::vector<std::string>{sj("漢字"), "other"}));
    EXPECT_FALSE(h.caseSensitive);
    const auto flag = registry.getBinary(core.regKey, "FindFlag");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->size(), 2u);
}

// With nothing selected the first press selects the word under the caret; the second searches for
// it and records it in the history.
TEST_F(SearchTest, FindSelectedWordSelectsThenSearches) {
    load("alpha beta alpha", {0, 2});
    core.execCommand(cmd::kFindNextSelected);
    EXPECT_EQ(core.selectedText(), "alpha");
    core.execCommand(cmd::kFindNextSelected);
    EXPECT_EQ(core.caret(), (LogicalPos{0, 11}));
    EXPECT_EQ(core.history().find.front(), "alpha");
    EXPECT_FALSE(core.history().caseSensitive);
}

}  // namespace
}  // namespace tolvar::quillo
