/*
 * Drives loading and saving through the fixture's editor core, then checks both the bytes on disk
 * and the document's line ends, modified flag, undo records and wrapped rows. Each test uses a
 * file in the fixture's temporary folder and changes settings between calls, so a setting changed
 * between two saves affects only the second.
 */
#include <gtest/gtest.h>

#include "editor/core/file_codec.h"
#include "editor/tests/commands_test_host.h"
#include "tests/support/temp_dir.h"

namespace tolvar::quillo {
namespace {

using testing::sj;
using tolvar::testing::readBytes;
using tolvar::testing::writeBytes;

// Every test reads and writes this one file unless it names another in the same folder.
struct DocumentFilesTest : testing::EditorFixture {
    std::string path = dir.file("text.txt");
};

// A lone CR and a lone LF load as separate line ends and are written back unchanged; loading
// leaves nothing to undo and the document unmodified.
TEST_F(DocumentFilesTest, MixedLineEndsRoundTrip) {
    writeBytes(path, "a\rb\nc");
    ASSERT_EQ(core.LoadFile(path), file_error::kOk);
    ASSERT_EQ(doc().lineCount(), 3u);
    EXPECT_EQ(doc().lineEnd(0), LineEnd::Cr);
    EXPECT_EQ(doc().lineEnd(1), LineEnd::Lf);
    EXPECT_FALSE(doc().modified());
    EXPECT_FALSE(doc().canUndo());
    const std::string out = dir.file("out.txt");
    ASSERT_EQ(core.SaveFile(out), file_error::kOk);
    EXPECT_EQ(readBytes(out), "a\rb\nc");
}

// Converting on save also rewrites the text in memory, not only the file: "a\r\nb\rc\nd" becomes
// four LF-separated lines in both.
TEST_F(DocumentFilesTest, SaveCrLfRewritesTheOpenDocument) {
    doc().replaceAllText("a\r\nb\rc\nd");
    settings.saveCrLf = SaveLineEnds::Lf;
    ASSERT_EQ(core.SaveFile(path), file_error::kOk);
    EXPECT_EQ(readBytes(path), "a\nb\nc\nd");
    EXPECT_EQ(doc().text(), "a\nb\nc\nd");
    settings.saveCrLf = SaveLineEnds::Cr;
    core.SaveFile(path);
    EXPECT_EQ(readBytes(path), "a\rb\rc\rd");
}

// Neither a failed load nor a refused save touches the edited text, its undo records, its modified
// flag or the file already on disk.
TEST_F(DocumentFilesTest, FailuresLeaveDocumentAndFileAlone) {
    doc().replaceAllText("keep");
    doc().insertChar({0, 4}, "!");
    EXPECT_EQ(core.LoadFile(dir.file("missing.txt")), file_error::kFileNotFound);
    EXPECT_EQ(doc().text(), "keep!");
    EXPECT_TRUE(doc().modified());
    EXPECT_TRUE(doc().canUndo());

    writeBytes(path, "old");
    settings.readOnly = true;
    EXPECT_EQ(core.SaveFile(path), file_error::kReadOnly);
    EXPECT_EQ(readBytes(path), "old");
    settings.readOnly = false;
    EXPECT_EQ(core.SaveFile(dir.file("no/such/folder/x.txt")), file_error::kCannotCreate);
    EXPECT_TRUE(doc().modified());
}

// Inserting then deleting one character leaves empty text but a modified document, so the save
// goes ahead and removes the file instead of writing zero bytes.
TEST_F(DocumentFilesTest, SavingAnEmptyDocumentDeletesTheFile) {
    writeBytes(path, "old");
    doc().insertChar({0, 0}, "x");
    doc().deleteBackward({0, 1});
    ASSERT_EQ(core.SaveFile(path), file_error::kOk);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(doc().modified());
    doc().undo({});
    EXPECT_TRUE(doc().modified()) << "records before the save are marked saved";
    // With deleteEmpty off, an empty document is written as an empty file.
    settings.deleteEmpty = false;
    doc().replaceAllText("");
    ASSERT_EQ(core.SaveFile(path), file_error::kOk);
    EXPECT_EQ(readBytes(path), "");
}

// At margin 16, "aaaa bbbb cccc " fills 15 columns and "dddd" would end at 19, so the row breaks
// before it and the save writes an LF there; one undo removes that inserted break.
TEST_F(DocumentFilesTest, SaveInsertCrWritesTheWrapPositionsAndCanBeUndone) {
    settings.wrapMode = LineWrap::Columns;
    settings.marginNormal = settings.marginQuote = 16;
    settings.saveInsertCR = true;
    doc().replaceAllText("aaaa bbbb cccc dddd\nend");
    ASSERT_EQ(core.SaveFile(path), file_error::kOk);
    EXPECT_EQ(readBytes(path), "aaaa bbbb cccc \ndddd\nend");
    doc().undo({});
    EXPECT_EQ(doc().text(), "aaaa bbbb cccc dddd\nend");
}

// Detected as EUC, the text is held in memory as sj text and, with kanjiWrite on auto, saved back
// byte for byte.
TEST_F(DocumentFilesTest, WritesInTheCodeTheTextWasReadIn) {
    const std::string euc = "\xB4\xC1\xBB\xFA abc\r\n\x8E\xB1";  // 漢字 abc, half-width ｱ
    writeBytes(path, euc);
    settings.kanjiRead = kAutoDetect;
    ASSERT_EQ(core.LoadFile(path), file_error::kOk);
    EXPECT_EQ(doc().readCode(), kEuc);
    EXPECT_EQ(doc().text(), sj("漢字 abc\r\nｱ"));
    settings.kanjiWrite = kAutoDetect;
    const std::string out = dir.file("out.txt");
    ASSERT_EQ(core.SaveFile(out), file_error::kOk);
    EXPECT_EQ(readBytes(out), euc);
}

TEST_F(DocumentFilesTest, LoadingWrapsAndNumbersRows) {
    settings.wrapMode = LineWrap::Columns;
    settings.marginNormal = settings.marginQuote = 16;
    writeBytes(path, std::string(40, 'x') + "\r\n\r\n" + std::string(17, 'y'));
    ASSERT_EQ(core.LoadFile(path), file_error::kOk);
    EXPECT_EQ(core.rows().viewLineCount(), 6u);
    EXPECT_EQ(core.rows().firstViewLine(2), 4u);
    writeBytes(path, "");
    ASSERT_EQ(core.LoadFile(path), file_error::kOk);
    EXPECT_EQ(doc().lineCount(), 1u);
    EXPECT_EQ(core.rows().viewLineCount(), 1u);
}

}  // namespace
}  // namespace tolvar::quillo
