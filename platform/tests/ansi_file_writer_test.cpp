#include "platform/ansi_file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/numbered_error.h"
#include "tests/support/temp_dir.h"

using namespace tolvar;
using tolvar::testing::TempDir;

namespace {

std::string utf8Lines(int lineCount) {
    std::string text;
    for (int i = 0; i < lineCount; ++i) text += "line " + std::to_string(i) + " 監視中 ﾛｸﾞ 表示\r\n";
    return text;
}

// Whole lines of about 64 KiB at a time, as the writers hand their text over.
std::size_t writeInLines(const std::string& path, std::string_view text) {
    AnsiFileWriter file(path);
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n', 65536), text.size() - 1) + 1;
        file.append(text.substr(0, end));
        text.remove_prefix(end);
    }
    return file.commit();
}

std::string errorOf(const auto& work) {
    try {
        work();
    } catch (const NumberedError& e) {
        return std::to_string(e.number()) + " " + e.description();
    }
    return "no error";
}

}  // namespace

// Small texts are converted on the caller's thread, large ones on a second
// one while they are written: both behave alike.
TEST(AnsiFileWriter, WritesTheWholeConversionAndFailsAsItWould) {
    for (const int lines : {3, 100000}) {
        TempDir dir;
        const std::string path = dir.file("out.txt");
        const std::string text = utf8Lines(lines);
        const std::string bytes = utf8ToCp932(text);
        EXPECT_EQ(writeInLines(path, text), bytes.size());
        EXPECT_EQ(tolvar::testing::readBytes(path), bytes) << lines;

        // A character without a code comes first, even before a file that
        // cannot be made; nothing is replaced and nothing left behind.
        const std::string bad = text + "x😀\r\n";
        const std::string conversionError = errorOf([&] { utf8ToCp932(bad); });
        EXPECT_EQ(errorOf([&] { writeInLines(path, bad); }), conversionError);
        EXPECT_EQ(errorOf([&] { writeInLines(dir.file("missing/out.txt"), bad); }), conversionError);
        EXPECT_EQ(tolvar::testing::readBytes(path), bytes);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

        const std::string missing = dir.file("missing/out.txt");
        EXPECT_EQ(errorOf([&] { writeInLines(missing, text); }), errorOf([&] { replaceFileAtomically(missing, bytes); }));
    }
}
