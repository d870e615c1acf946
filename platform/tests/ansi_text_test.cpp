#include "platform/ansi_text.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/numbered_error.h"
#include "platform/tests/temp_dir.h"

using namespace tolvar;
using tolvar::testing::TempDir;

TEST(AnsiText, WritesCp932WithCrLfAndReadsItBack) {
    TempDir dir;
    const auto path = dir.file("t.txt");
    writeAnsiLines(path, {"監視中", "", "ﾛｸﾞ"});
    EXPECT_EQ(tolvar::testing::readBytes(path), "\x8A\xC4\x8E\x8B\x92\x86\r\n\r\n\xDB\xB8\xDE\r\n");
    EXPECT_EQ(readAnsiLines(path), (std::vector<std::string>{"監視中", "", "ﾛｸﾞ"}));
    appendAnsiLine(path, "x");
    EXPECT_EQ(readAnsiFile(path), "監視中\r\n\r\nﾛｸﾞ\r\nx\r\n");
}

TEST(AnsiText, FailuresNameThePathAndKeepTheOldFile) {
    TempDir dir;
    const auto path = dir.file("keep.txt");
    writeAnsiText(path, "old\r\n");
    ::chmod(path.c_str(), 0640);
    EXPECT_THROW(writeAnsiText(path, "new 😀"), NumberedError);
    EXPECT_EQ(readAnsiFile(path), "old\r\n");

    writeAnsiText(path, "new\r\n");
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

    try {
        readAnsiFile(dir.file("missing/x.txt"));
        FAIL();
    } catch (const NumberedError& e) {
        EXPECT_EQ(e.number(), error_number::PathNotFound);
        EXPECT_NE(e.description().find("missing/x.txt"), std::string::npos);
    }
    EXPECT_THROW(writeAnsiText(dir.file("missing/x.txt"), "x"), NumberedError);
    tolvar::testing::writeBytes(path, "bad \x80");
    EXPECT_THROW(readAnsiFile(path), NumberedError);
    EXPECT_EQ(readAnsiFile(path, OnInvalid::Replace), "bad \xEF\xBF\xBD");
    EXPECT_FALSE(fileExists(dir.path().string()));
}

TEST(AnsiText, ReplacingThroughALinkKeepsTheLink) {
    TempDir dir;
    const auto target = dir.file("real.txt");
    const auto link = dir.file("link.txt");
    writeAnsiText(target, "old\r\n");
    std::filesystem::create_symlink(target, link);
    writeAnsiText(link, "new\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readAnsiFile(target), "new\r\n");
}
