#include <gtest/gtest.h>

#include "editor/core/edit_document.h"
#include "editor/tests/commands_test_host.h"

namespace tolvar::quillo {
namespace {

using testing::sj;

struct DocumentTest : ::testing::Test {
    EditorSettings settings;
    LineLayout layout{settings};
    EditDocument doc{settings, layout};

    std::vector<std::pair<std::string, LineEnd>> lines() const {
        std::vector<std::pair<std::string, LineEnd>> out;
        for (std::size_t i = 0; i < doc.lineCount(); ++i) out.emplace_back(doc.line(i).text, doc.lineEnd(i));
        return out;
    }
};

using Lines = std::vector<std::pair<std::string, LineEnd>>;

TEST_F(DocumentTest, InsertionSplitsAtEveryKindOfLineEnd) {
    doc.replaceAllText("xy");
    EXPECT_EQ(doc.insertText({0, 1}, "a\r\nb"), (LogicalPos{1, 1}));
    EXPECT_EQ(lines(), (Lines{{"xa", LineEnd::CrLf}, {"by", LineEnd::CrLf}}));

    doc.replaceAllText("xy\rz");
    doc.insertText({0, 1}, "a\nb\rc\r\nd");
    // The tail keeps the line end it had, so that undo gives back the same text.
    EXPECT_EQ(lines(), (Lines{{"xa", LineEnd::Lf}, {"b", LineEnd::Cr}, {"c", LineEnd::CrLf}, {"dy", LineEnd::Cr},
                              {"z", LineEnd::CrLf}}));
    doc.undo({});
    EXPECT_EQ(doc.text(), "xy\rz");
}

TEST_F(DocumentTest, EnterInLineEndingWithLfGivesTwoLfLines) {
    doc.replaceAllText("abcd\nz");
    doc.insertLineBreak({0, 2}, doc.lineEnd(0), false);
    EXPECT_EQ(lines(), (Lines{{"ab", LineEnd::Lf}, {"cd", LineEnd::Lf}, {"z", LineEnd::CrLf}}));
}

TEST_F(DocumentTest, AutoIndentCopiesLeadingBlanksAndUndoesWithTheBreak) {
    doc.replaceAllText(" \t" + sj("　") + "ab");
    EXPECT_EQ(doc.insertLineBreak({0, 5}, LineEnd::CrLf, true), (LogicalPos{1, 4}));
    EXPECT_EQ(doc.text(), " \t" + sj("　") + "a\r\n \t" + sj("　") + "b");
    doc.undo({});
    EXPECT_EQ(doc.text(), " \t" + sj("　") + "ab");
    // A split inside the leading run adds nothing.
    doc.insertLineBreak({0, 1}, LineEnd::CrLf, true);
    EXPECT_EQ(doc.line(1).text, "\t" + sj("　") + "ab");
}

TEST_F(DocumentTest, BackspaceOverLoneCrIsUndoneWithTheSameLineEnd) {
    doc.replaceAllText("ab\rcd");
    EXPECT_EQ(doc.deleteBackward({1, 0}), (LogicalPos{0, 2}));
    EXPECT_EQ(doc.text(), "abcd");
    EXPECT_EQ(doc.undo({0, 2}), (LogicalPos{1, 0}));
    EXPECT_EQ(doc.text(), "ab\rcd");
    doc.redo({});
    EXPECT_EQ(doc.text(), "abcd");
}

TEST_F(DocumentTest, DeletesWholeDoubleByteCharacters) {
    const std::string kanji = sj("漢字");
    doc.replaceAllText("a" + kanji);
    doc.deleteBackward({0, 5});
    EXPECT_EQ(doc.text(), "a" + sj("漢"));
    doc.deleteForward({0, 1});
    EXPECT_EQ(doc.text(), "a");
    doc.undo({});
    doc.undo({});
    EXPECT_EQ(doc.text(), "a" + kanji);
}

TEST_F(DocumentTest, BackspaceAtDocumentStartChangesNothing) {
    doc.replaceAllText("a");
    EXPECT_EQ(doc.deleteBackward({0, 0}), (LogicalPos{0, 0}));
    EXPECT_FALSE(doc.canUndo());
    EXPECT_FALSE(doc.modified());
}

TEST_F(DocumentTest, ModifiedFlagFollowsUndoAcrossSaves) {
    doc.replaceAllText("abc");
    doc.insertChar({0, 3}, "d");
    doc.insertChar({0, 4}, "e");
    EXPECT_TRUE(doc.modified());
    doc.undo({});
    doc.undo({});
    EXPECT_FALSE(doc.modified()) << "never saved: undoing everything is unmodified";
    doc.redo({});
    EXPECT_TRUE(doc.modified());

    doc.markSaved();
    doc.setModified(false);
    doc.insertChar({0, 4}, "x");
    doc.undo({});
    EXPECT_FALSE(doc.modified()) << "back at the saved state";
    doc.undo({});
    EXPECT_TRUE(doc.modified()) << "before the save point";
    doc.redo({});
    EXPECT_FALSE(doc.modified()) << "redone up to the saved text";
}

TEST_F(DocumentTest, ReportsEachChangeOfTheModifiedFlagOnce) {
    std::vector<bool> reports;
    doc.onModifiedChanged = [&](bool m) { reports.push_back(m); };
    doc.replaceAllText("abc");
    EXPECT_TRUE(reports.empty());
    doc.insertChar({0, 0}, "x");
    doc.insertChar({0, 0}, "y");
    doc.undo({});
    doc.undo({});
    doc.redo({});
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
}

TEST_F(DocumentTest, GroupsUndoAndRedoAsOne) {
    doc.replaceAllText("hello world");
    {
        EditDocument::Group group(doc);
        doc.deleteRange({0, 0}, {0, 5});
        doc.insertText({0, 0}, "bye");
        doc.insertChar({0, 3}, "!");
    }
    doc.insertChar({0, 0}, ">");
    EXPECT_EQ(doc.text(), ">bye! world");
    doc.undo({});
    EXPECT_EQ(doc.text(), "bye! world");
    doc.undo({});
    EXPECT_EQ(doc.text(), "hello world");
    EXPECT_FALSE(doc.canUndo());
    doc.redo({});
    EXPECT_EQ(doc.text(), "bye! world");
    doc.redo({});
    EXPECT_EQ(doc.text(), ">bye! world");
    doc.undo({});
    doc.insertChar({0, 0}, "#");
    EXPECT_FALSE(doc.canRedo()) << "a new edit empties the redo list";
}

TEST_F(DocumentTest, LoneCrBeforeLoneLfSurvivesDeletionAndUndo) {
    doc.replaceAllText("\r");
    doc.insertText({1, 0}, "\n");
    ASSERT_EQ(doc.lineCount(), 3u);
    doc.deleteRange({0, 0}, doc.endPos());
    doc.undo({});
    EXPECT_EQ(doc.lineCount(), 3u) << "not read back as one CR LF";
    doc.undo({});
    EXPECT_EQ(doc.text(), "\r");
}

TEST_F(DocumentTest, LargeDeletionsUseBlockRecordsAndComeBack) {
    const std::string big(1000, 'q');
    doc.replaceAllText("a" + big + "\r\nz");
    doc.deleteRange({0, 0}, {1, 1});
    EXPECT_EQ(doc.text(), "");
    doc.undo({});
    EXPECT_EQ(doc.text(), "a" + big + "\r\nz");
}

TEST_F(DocumentTest, IndentIsUndoneOneStepPerLine) {
    doc.replaceAllText("a\r\n    b\r\nc");
    doc.indentLines(0, 2);
    EXPECT_EQ(doc.text(), "\ta\r\n\t    b\r\n\tc");
    doc.undo({});
    EXPECT_EQ(doc.text(), "a\r\n    b\r\nc");
    doc.redo({});
    EXPECT_EQ(doc.text(), "\ta\r\n\t    b\r\n\tc");
}

TEST_F(DocumentTest, SerialPositionsCountLineEndBytes) {
    doc.replaceAllText("ab\r\nc");
    EXPECT_EQ(doc.logicalToSerial({1, 0}), 4u);
    doc.replaceAllText("ab\nc\rdef");
    EXPECT_EQ(doc.logicalToSerial({1, 0}), 3u);
    EXPECT_EQ(doc.logicalToSerial({2, 1}), 6u);
    EXPECT_EQ(doc.serialToLogical(3), (LogicalPos{1, 0}));
    EXPECT_EQ(doc.serialToLogical(2), (LogicalPos{0, 2}));
    EXPECT_EQ(doc.serialToLogical(6), (LogicalPos{2, 1}));
    EXPECT_EQ(doc.serialToLogical(999), (LogicalPos{2, 3}));
}

TEST_F(DocumentTest, ViewPositionsExpandTabsAndDoubleByteCharacters) {
    doc.replaceAllText("\tab");
    EXPECT_EQ(doc.logicalToView({0, 3}), (ViewPos{0, 10}));
    EXPECT_EQ(doc.viewToLogical({0, 4}, -1), (LogicalPos{0, 0}));
    EXPECT_EQ(doc.viewToLogical({0, 4}, 1), (LogicalPos{0, 1}));
    doc.replaceAllText("a" + sj("漢") + "b");
    EXPECT_EQ(doc.viewToLogical({0, 2}, -1), (LogicalPos{0, 1}));
    EXPECT_EQ(doc.viewToLogical({0, 2}, 1), (LogicalPos{0, 3}));
    EXPECT_EQ(doc.viewToLogical({5, 0}, 0), (LogicalPos{0, 4}));
}

TEST_F(DocumentTest, WrappedRowsAreNumberedAcrossLines) {
    settings.wrapMode = LineWrap::Columns;
    settings.marginNormal = 16;
    settings.marginQuote = 16;
    doc.replaceAllText(std::string(40, 'a') + "\r\nshort\r\n" + std::string(20, 'b'));
    EXPECT_EQ(doc.viewLineCount(), 6u);
    EXPECT_EQ(doc.firstViewLine(2), 4u);
    EXPECT_EQ(doc.logicalToView({0, 32}), (ViewPos{2, 0}));
    EXPECT_EQ(doc.viewToLogical({5, 3}, -1), (LogicalPos{2, 19}));
    EXPECT_EQ(doc.viewLineText(1, true), std::string(16, 'a'));
    EXPECT_EQ(doc.viewLineText(2, true), std::string(8, 'a') + "\r\n");
    // Inserting a line break above renumbers the rows below.
    doc.insertLineBreak({1, 0}, LineEnd::CrLf, false);
    EXPECT_EQ(doc.viewLineCount(), 7u);
    EXPECT_EQ(doc.logicalToView({3, 17}), (ViewPos{6, 1}));
    doc.deleteRange({0, 0}, {2, 5});
    EXPECT_EQ(doc.viewLineCount(), 3u);
    EXPECT_EQ(doc.firstViewLine(1), 1u);
}

}  // namespace
}  // namespace tolvar::quillo

namespace tolvar::quillo {
namespace {

TEST(LineStoreTest, MatchesAVectorAcrossChunkSplitsAndRemovals) {
    LineStore store;
    std::vector<std::string> model;
    auto record = [](std::string text) {
        LineRecord r;
        r.text = std::move(text);
        return r;
    };
    for (int i = 0; i < 3000; ++i) {
        store.emplace_back().text = std::to_string(i);
        model.push_back(std::to_string(i));
    }
    std::vector<LineRecord> block;
    for (int i = 0; i < 2500; ++i) block.push_back(record("b" + std::to_string(i)));
    store.insert(1500, std::move(block));
    model.insert(model.begin() + 1500, 2500, "");
    for (int i = 0; i < 2500; ++i) model[1500 + i] = "b" + std::to_string(i);
    for (int i = 0; i < 700; ++i) {
        const std::size_t at = (i * 7919) % (model.size() + 1);
        store.insert(at, record("i" + std::to_string(i)));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), "i" + std::to_string(i));
    }
    store.erase(100, 3100);
    model.erase(model.begin() + 100, model.begin() + 3100);
    store.erase(0, 50);
    model.erase(model.begin(), model.begin() + 50);
    ASSERT_EQ(store.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(store[i].text, model[i]) << i;
    for (std::size_t i = model.size(); i-- > 0;) ASSERT_EQ(store[i].text, model[i]) << i;
    store.erase(0, store.size());
    EXPECT_TRUE(store.empty());
    store.insert(0, record("again"));
    EXPECT_EQ(store.back().text, "again");
}

}  // namespace
}  // namespace tolvar::quillo
