// The codes against real peers: glibc iconv and nkf on a corpus of every
// JIS X 0208 character iconv knows, half-width katakana and ASCII.
#include <gtest/gtest.h>

#include <cstdlib>

#include "editor/core/file_codec.h"
#include "tests/support/temp_dir.h"

namespace tolvar::quillo {
namespace {

using tolvar::testing::readBytes;
using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;

struct Lines : LineSink {
    std::vector<std::pair<std::string, LineEnd>> lines;
    void line(std::string_view text, LineEnd end) override { lines.emplace_back(text, end); }
    void restart() override { lines.clear(); }
};

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every pair of EUC rows 0xA1-0xFE; iconv -c keeps those it can map.
        std::string euc;
        for (int row = 0xA1; row <= 0xFE; ++row) {
            for (int cell = 0xA1; cell <= 0xFE; ++cell) euc += {char(row), char(cell)};
            euc += '\n';
        }
        writeBytes(dir.file("all.euc"), euc);
        ASSERT_TRUE(run("iconv -c -f EUC-JP -t SHIFT_JIS " + dir.file("all.euc") + " > " +
                        dir.file("kanji.sjis") + " 2>/dev/null || test -s " + dir.file("kanji.sjis")));
        kanji = readBytes(dir.file("kanji.sjis"));
        ASSERT_GT(kanji.size(), 13000u);
        // ASCII without the two bytes Shift-JIS peers read as yen and overline.
        for (char c = ' '; c < 0x7F; ++c)
            if (c != '\\' && c != '~') kanji += c;
        kanji += "\r\n";
        kana = kanji;
        for (int c = 0xA1; c <= 0xDF; ++c) kana += char(c);
        kana += "\x8a\xbf\xb1z";  // kanji next to katakana
        writeBytes(dir.file("kanji.sjis"), kanji);
        writeBytes(dir.file("kana.sjis"), kana);
    }

    // The Shift-JIS file `name` written by our encoder in `code`.
    std::string ours(const std::string& name, int code) {
        Lines doc;
        EXPECT_EQ(readTextFile(dir.file(name), kShiftJis, doc).error, file_error::kOk);
        std::string out;
        for (std::size_t i = 0; i < doc.lines.size(); ++i)
            encodeLine(out, doc.lines[i].first, i + 1 < doc.lines.size() ? &doc.lines[i].second : nullptr,
                       SaveOptions{.code = code});
        return out;
    }

    // Reads `bytes` with detection; returns the Shift-JIS text and the code found.
    std::pair<std::string, int> detected(const std::string& bytes) {
        Lines doc;
        int code = decodeText(bytes, kAutoDetect, doc);
        std::string text;
        for (std::size_t i = 0; i < doc.lines.size(); ++i) {
            text += doc.lines[i].first;
            if (i + 1 < doc.lines.size()) text += lineEndBytes(doc.lines[i].second);
        }
        return {text, code};
    }

    std::string peer(const std::string& command, const std::string& in) {
        std::string out = dir.file("peer.out");
        EXPECT_TRUE(run(command + " < " + dir.file(in) + " > " + out));
        return readBytes(out);
    }

    TempDir dir;
    std::string kanji, kana;
};

TEST_F(PeerTest, EucAgreesWithIconv) {
    std::string theirs = peer("iconv -f SHIFT_JIS -t EUC-JP", "kana.sjis");
    EXPECT_EQ(ours("kana.sjis", kEuc), theirs);
    EXPECT_EQ(detected(theirs), std::make_pair(kana, int(kEuc)));
}

TEST_F(PeerTest, JisAgreesWithIconv) {
    // ISO-2022-JP has no half-width katakana: the corpus without them.
    std::string theirs = peer("iconv -f SHIFT_JIS -t ISO-2022-JP", "kanji.sjis");
    EXPECT_EQ(ours("kanji.sjis", kJis), theirs);
    EXPECT_EQ(detected(theirs), std::make_pair(kanji, int(kJis)));
}

TEST_F(PeerTest, KatakanaInJisAgreeWithNkf) {
    // nkf writes katakana after ESC ( I and reads them between SO and SI.
    std::string theirs = peer("nkf -x -S -j", "kana.sjis");
    EXPECT_EQ(detected(theirs), std::make_pair(kana, int(kJis)));
    writeBytes(dir.file("ours.jis"), ours("kana.sjis", kJis));
    EXPECT_EQ(peer("nkf -x -J -s", "ours.jis"), kana);
    writeBytes(dir.file("ours.euc"), ours("kana.sjis", kEuc));
    EXPECT_EQ(peer("nkf -x -E -s", "ours.euc"), kana);
}

TEST_F(PeerTest, DetectionFindsShiftJis) {
    EXPECT_EQ(detected(kana), std::make_pair(kana, int(kShiftJis)));
}

}  // namespace
}  // namespace tolvar::quillo
