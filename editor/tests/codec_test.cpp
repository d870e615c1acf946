/*
 * Tests the Shift-JIS file codec: line ends and NUL bytes on decoding, JIS and EUC input,
 * automatic detection with its restarts, line encoding in each output code with tab expansion, and
 * reading and writing whole files. Collected serves as the line sink: it gathers the decoded lines
 * and counts restarts, and joined puts the lines back together so results compare as Shift-JIS
 * bytes. The file tests run in a TempDir and check the error codes, that a write keeps the file's
 * mode and a symbolic link, and that lines split across read chunks are joined.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "editor/core/file_codec.h"
#include "tests/support/temp_dir.h"

namespace tolvar::quillo {
namespace {

using tolvar::testing::readBytes;
using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;

struct Collected : LineSink {
    std::vector<std::pair<std::string, LineEnd>> lines;
    int restarts = 0;
    void line(std::string_view text, LineEnd end) override { lines.emplace_back(text, end); }
    void restart() override {
        lines.clear();
        ++restarts;
    }
    // Puts line-end bytes only between lines, since the last line's end is not part of the text.
    std::string joined() const {
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out += lines[i].first;
            if (i + 1 < lines.size()) out += lineEndBytes(lines[i].second);
        }
        return out;
    }
};

constexpr auto CrLf = LineEnd::CrLf, Cr = LineEnd::Cr, Lf = LineEnd::Lf;

TEST(Decode, LineEndsAndZeroBytes) {
    struct Case {
        std::string bytes;
        std::vector<std::pair<std::string, LineEnd>> lines;
    };
    // The last line is always reported with CrLf, so a trailing break yields an extra empty line
    // and empty input yields one empty line; NUL bytes become spaces.
    const Case cases[] = {
        {"a\rb\nc", {{"a", Cr}, {"b", Lf}, {"c", CrLf}}},
        {"a\r\n", {{"a", CrLf}, {"", CrLf}}},
        {"a\r", {{"a", Cr}, {"", CrLf}}},
        {"\r\r\n\n", {{"", Cr}, {"", CrLf}, {"", Lf}, {"", CrLf}}},
        {"", {{"", CrLf}}},
        {std::string("x\0y\0", 4), {{"x y ", CrLf}}},
    };
    for (const auto& c : cases) {
        Collected sink;
        EXPECT_EQ(decodeText(c.bytes, kShiftJis, sink), kShiftJis);
        EXPECT_EQ(sink.lines, c.lines) << c.bytes;
    }
}

TEST(Decode, JisAndEuc) {
    struct Case {
        int code;
        std::string bytes, sjis;
    };
    // Each case expects the Shift-JIS text that the decoded lines join to.
    const Case cases[] = {
        // 漢 with the escapes of either kind, ESC ( J back to single bytes
        {kJis, "\x1b$B4A\x1b(Jz\x1b$@4A\x1b(Hz", "\x8a\xbfz\x8a\xbfz"},
        // half-width katakana by ESC ( I and by SO/SI
        {kJis, "\x1b(I12\x1b(Ba\x0e\x31\x0f" "b", "\xb1\xb2" "a\xb1" "b"},
        // the mode ends with the line; half a pair is dropped
        {kJis, "\x1b$B4A4\n4A", "\x8a\xbf\n4A"},
        {kEuc, "\xb4\xc1\x8e\xb1" "a\x8f", "\x8a\xbf\xb1" "a\x8f"},
        // a high byte without a high partner stays as it is, as detection saw it
        {kEuc, "\xc1\x8e\n\xfe", "\xc1\x8e\n\xfe"},
    };
    for (const auto& c : cases) {
        Collected sink;
        EXPECT_EQ(decodeText(c.bytes, c.code, sink), c.code);
        EXPECT_EQ(sink.joined(), c.sjis) << c.bytes;
    }
}

TEST(Decode, Detection) {
    struct Case {
        std::string bytes;
        int code;
        int restarts;
        std::string sjis;
    };
    // restarts counts how often detection read the text again after a wrong guess.
    const Case cases[] = {
        {"plain\r\ntext", kShiftJis, 0, "plain\r\ntext"},
        // ASCII first, EUC kanji and katakana later
        {"abc\r\n\xb4\xc1\x8e\xb1", kEuc, 0, "abc\r\n\x8a\xbf\xb1"},
        // guessed EUC, then a pair only Shift-JIS has: read again as Shift-JIS
        {"\xb4\xc1\r\n\x8a\xbf", kShiftJis, 1, "\xb4\xc1\r\n\x8a\xbf"},
        // guessed EUC, then a JIS escape
        {"\xb4\xc1\n\x1b$B4A\x1b(B", kJis, 1, "\xb4\xc1\n\x8a\xbf"},
        {"\x1b$B4A\x1b(B\n\x8a\xbf", kJis, 0, "\x8a\xbf\n\x8a\xbf"},
        // Shift-JIS half-width katakana alone decides nothing
        {"\xb1\x41", kShiftJis, 0, "\xb1\x41"},
    };
    for (const auto& c : cases) {
        Collected sink;
        EXPECT_EQ(decodeText(c.bytes, kAutoDetect, sink), c.code) << c.bytes;
        EXPECT_EQ(sink.restarts, c.restarts) << c.bytes;
        EXPECT_EQ(sink.joined(), c.sjis) << c.bytes;
    }
}

TEST(Encode, Codes) {
    struct Case {
        std::string sjis;
        SaveOptions options;
        std::string bytes;
    };
    SaveOptions jis{.code = kJis};
    SaveOptions jisEightBit{.code = kJis, .sevenBitKanji = false};
    // jisAtJ changes the characters used in the kanji-in and kanji-out escapes; every other option
    // keeps its default.
    SaveOptions jisAtJ{.code = kJis, .kanjiInChar = '@', .kanjiOutChar = 'J'};
    SaveOptions euc{.code = kEuc};
    // Tabs expand to stops every 4 columns: in "ab\tc\t" the first tab pads from column 2 to 4 and
    // the second from 5 to 8, and a double-byte character counts as two columns.
    SaveOptions tabs{.tabToSpace = true, .tabSpace = 4};
    const Case cases[] = {
        {"a\xb1\xb2" "b", jis, "a\x0e\x31\x32\x0f" "b"},
        {"\x8a\xbf\xb1", jis, "\x1b$B4A\x1b(B\x0e\x31\x0f"},
        {"\xb1\x8a\xbf", jis, "\x0e\x31\x0f\x1b$B4A\x1b(B"},
        {"\xb1", jisEightBit, "\xb1"},
        {"\x8a\xbf" "a\x8a\xbf", jisAtJ, "\x1b$@4A\x1b(Ja\x1b$@4A\x1b(J"},
        {"\x8a\xbf\xb1" "a", euc, "\xb4\xc1\x8e\xb1" "a"},
        // a user-defined character has no JIS form
        {"\xf0\x40x", euc, "x"},
        {"\xf0\x40x", jis, "x"},
        {"ab\tc\t", tabs, "ab  c   "},
        {"\x8a\xbf\t!", tabs, "\x8a\xbf  !"},
    };
    for (const auto& c : cases) {
        std::string out;
        // Each case is encoded without a line end.
        encodeLine(out, c.sjis, nullptr, c.options);
        EXPECT_EQ(out, c.bytes) << c.sjis;
    }
    std::string out;
    LineEnd end = LineEnd::Cr;
    // With a line end, the escape back to single bytes comes before the CR.
    encodeLine(out, "\x8a\xbf", &end, jis);
    EXPECT_EQ(out, "\x1b$B4A\x1b(B\r");
}

TEST(Encode, OutputCode) {
    // The expected codes fix how outputCode combines its first argument with the code the file was
    // read in.
    EXPECT_EQ(outputCode(3, kEuc), kEuc);
    EXPECT_EQ(outputCode(1, kEuc), kJis);
    EXPECT_EQ(outputCode(7, kEuc), kShiftJis);
    EXPECT_EQ(outputCode(3, kAutoDetect), kShiftJis);
}

// The lambdas capture the collection by reference, so the source must not outlive it.
LineSource sourceOf(const Collected& c) {
    return {c.lines.size(), [&c](std::size_t i) -> std::string_view { return c.lines[i].first; },
            [&c](std::size_t i) { return c.lines[i].second; }};
}

TEST(Files, ReadAndWriteBackUnchanged) {
    TempDir dir;
    writeBytes(dir.file("in"), "a\rb\nc\r\nd");
    Collected doc;
    ReadResult read = readTextFile(dir.file("in"), kAutoDetect, doc);
    EXPECT_EQ(read.error, file_error::kOk);
    EXPECT_EQ(writeTextFile(dir.file("out"), sourceOf(doc), {}), file_error::kOk);
    // Mixed line ends survive a read and a write with default options.
    EXPECT_EQ(readBytes(dir.file("out")), "a\rb\nc\r\nd");
}

TEST(Files, Failures) {
    TempDir dir;
    Collected doc;
    // A missing file and a directory both report kFileNotFound and deliver no lines.
    EXPECT_EQ(readTextFile(dir.file("missing"), 0, doc).error, file_error::kFileNotFound);
    EXPECT_EQ(readTextFile(dir.path().string(), 0, doc).error, file_error::kFileNotFound);
    EXPECT_TRUE(doc.lines.empty());

    doc.line("x", CrLf);
    // A path inside a folder that does not exist cannot be created.
    EXPECT_EQ(writeTextFile(dir.file("no/such/folder"), sourceOf(doc), {}), file_error::kCannotCreate);
}

TEST(Files, ReplacingKeepsTheFileMode) {
    TempDir dir;
    std::string path = dir.file("kept");
    writeBytes(path, "old");
    ::chmod(path.c_str(), 0640);
    Collected doc;
    doc.line("new", CrLf);
    ASSERT_EQ(writeTextFile(path, sourceOf(doc), {}), file_error::kOk);
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Replacing the content keeps the permission bits set beforehand.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(readBytes(path), "new");
    // Exactly one entry is left in the directory, so the write leaves no other file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, WritingThroughALinkKeepsTheLink) {
    TempDir dir;
    writeBytes(dir.file("target"), "old");
    std::filesystem::create_symlink("target", dir.file("link"));
    Collected doc;
    doc.line("new", CrLf);
    ASSERT_EQ(writeTextFile(dir.file("link"), sourceOf(doc), {}), file_error::kOk);
    // The write goes through the link to its target rather than replacing the link.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_EQ(readBytes(dir.file("target")), "new");
}

TEST(Files, ChunkBoundaries) {
    TempDir dir;
    // CR as the last byte of the first chunk, LF as the first of the second;
    // then EUC guesses for a chunk before a Shift-JIS pair forces a re-read.
    std::string bytes(999'999, 'x');
    bytes += "\r\n";
    // 100,000 EUC-looking lines follow, and the last pair is one that only Shift-JIS has.
    for (int i = 0; i < 100'000; ++i) bytes += "\xb4\xc1\n";
    bytes += "\x8a\xbf";
    writeBytes(dir.file("big"), bytes);
    Collected doc;
    ReadResult read = readTextFile(dir.file("big"), kAutoDetect, doc);
    EXPECT_EQ(read.error, file_error::kOk);
    EXPECT_EQ(read.code, kShiftJis);
    EXPECT_EQ(doc.restarts, 1);
    // One long line, the 100,000 short ones and the final pair.
    ASSERT_EQ(doc.lines.size(), 100'002u);
    // CrLf shows that a CR and an LF split across chunks were read as one line end.
    EXPECT_EQ(doc.lines[0].second, CrLf);
    // After the re-read, the EUC-looking bytes are kept as they stand, as Shift-JIS bytes.
    EXPECT_EQ(doc.lines[1].first, "\xb4\xc1");
    EXPECT_EQ(doc.lines.back().first, "\x8a\xbf");
}

}  // namespace
}  // namespace tolvar::quillo
