/*
 * Tests the code page 932 text helpers. They write lines with CR LF ends and read them back as
 * UTF-8, they keep the old file and name the path when they fail, they replace a file through a
 * symbolic link, and they read a large file in pieces that a callback prepares. Each test works in
 * its own TempDir. It compares either the raw bytes on disk, through readBytes, or the decoded
 * text, through readAnsiFile.
 */
#include "platform/ansi_text.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/numbered_error.h"
#include "tests/support/temp_dir.h"

using namespace tolvar;
using tolvar::testing::TempDir;

TEST(AnsiText, WritesCp932WithCrLfAndReadsItBack) {
    TempDir dir;
    const auto path = dir.file("t.txt");
    // The empty middle line still gets its own CR LF, so the file ends up holding three line ends.
    writeAnsiLines(path, {"監視中", "", "ﾛｸﾞ"});
    EXPECT_EQ(tolvar::testing::readBytes(path), "\x8A\xC4\x8E\x8B\x92\x86\r\n\r\n\xDB\xB8\xDE\r\n");
    EXPECT_EQ(readAnsiLines(path), (std::vector<std::string>{"監視中", "", "ﾛｸﾞ"}));
    // appendAnsiLine adds one line and its CR LF after what the file already holds.
    appendAnsiLine(path, "x");
    EXPECT_EQ(readAnsiFile(path), "監視中\r\n\r\nﾛｸﾞ\r\nx\r\n");
}

TEST(AnsiText, FailuresNameThePathAndKeepTheOldFile) {
    TempDir dir;
    const auto path = dir.file("keep.txt");
    writeAnsiText(path, "old\r\n");
    ::chmod(path.c_str(), 0640);
    // The emoji has no code page 932 code, so the write throws before the old content is touched.
    EXPECT_THROW(writeAnsiText(path, "new 😀"), NumberedError);
    EXPECT_EQ(readAnsiFile(path), "old\r\n");

    writeAnsiText(path, "new\r\n");
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    // Only keep.txt may remain, so the replacement left no temporary file in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

    try {
        readAnsiFile(dir.file("missing/x.txt"));
        FAIL();
    } catch (const NumberedError& e) {
        // Reading a path whose folder does not exist reports PathNotFound, and the description
        // carries the path as given.
        EXPECT_EQ(e.number(), error_number::PathNotFound);
        EXPECT_NE(e.description().find("missing/x.txt"), std::string::npos);
    }
    EXPECT_THROW(writeAnsiText(dir.file("missing/x.txt"), "x"), NumberedError);
    // A lone 0x80 byte is invalid, so a plain read throws, while OnInvalid::Replace turns it into
    // the UTF-8 bytes of the replacement character.
    tolvar::testing::writeBytes(path, "bad \x80");
    EXPECT_THROW(readAnsiFile(path), NumberedError);
    EXPECT_EQ(readAnsiFile(path, OnInvalid::Replace), "bad \xEF\xBF\xBD");
    // fileExists answers false for a directory.
    EXPECT_FALSE(fileExists(dir.path().string()));
}

TEST(AnsiText, ReplacingThroughALinkKeepsTheLink) {
    TempDir dir;
    const auto target = dir.file("real.txt");
    const auto link = dir.file("link.txt");
    writeAnsiText(target, "old\r\n");
    std::filesystem::create_symlink(target, link);
    // The write goes through the link to real.txt, and the link itself is left a link.
    writeAnsiText(link, "new\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readAnsiFile(target), "new\r\n");
}

// A large file is converted on a second thread while the pieces before are
// used: the pieces join to the whole text, each ends a line, and an invalid
// byte fails as in a small file. A file of one long line comes in one piece.
TEST(AnsiText, PiecesOfALargeFileJoinToTheWholeText) {
    TempDir dir;
    const auto path = dir.file("large.txt");
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += "line " + std::to_string(i) + " 監視中 ﾛｸﾞ 表示\r\n";
    // 3 << 20 is 3 MiB of 'x' with no line end, so it cannot be split at a line and must come as
    // one piece.
    const std::string oneLine(3 << 20, 'x');
    for (const std::string& text : {std::string("small 監視\r\nlast"), lines, oneLine}) {
        writeAnsiText(path, text);
        std::vector<std::string> pieces;
        // The callback wraps each piece in a PreparedPiece whose action stores it; the returned
        // size must equal the file's byte size.
        const std::size_t size = readAnsiFileInPieces(path, [&](std::string piece) {
            return PreparedPiece([&, piece = std::move(piece)] { pieces.push_back(piece); });
        });
        std::string joined;
        for (const auto& piece : pieces) {
            if (!joined.empty()) {
                // Each piece that has another after it ends with a newline.
                EXPECT_EQ(joined.back(), '\n');
            }
            joined += piece;
        }
        EXPECT_EQ(joined, text);
        EXPECT_EQ(size, std::filesystem::file_size(path));
        // Only the 100000-line text comes in several pieces; the short text and the single long
        // line each come whole.
        EXPECT_EQ(pieces.size() > 1, text == lines);
    }

    // The first byte of the last line is spoiled, so the bad byte lies deep in the file, after
    // earlier pieces have already been produced.
    std::string bad = utf8ToCp932(lines);
    const std::size_t badAt = bad.rfind("line ");
    bad[badAt] = '\x80';
    tolvar::testing::writeBytes(path, bad);
    const auto errorOf = [](const auto& read) {
        try {
            read();
        } catch (const NumberedError& e) {
            return e.description();
        }
        return std::string("no error");
    };
    const std::string expected = errorOf([&] { readAnsiFile(path); });
    // The whole-file read names the byte offset of the bad byte in its description.
    EXPECT_NE(expected.find("offset " + std::to_string(badAt)), std::string::npos) << expected;
    std::string before;
    const auto appendPiece = [&](std::string piece) {
        return PreparedPiece([&, piece = std::move(piece)] { before += piece; });
    };
    // The piecewise read must raise exactly the same description as the whole-file read.
    EXPECT_EQ(errorOf([&] { readAnsiFileInPieces(path, appendPiece); }), expected);
    EXPECT_FALSE(before.empty()) << "the pieces before the bad one are handed over";
    // What was handed over before the error is a prefix of the tolerant decoding, so no piece past
    // the bad byte was used.
    EXPECT_TRUE(cp932ToUtf8(bad, OnInvalid::Replace).starts_with(before));
}
