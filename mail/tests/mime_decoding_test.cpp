// Decoding received text: transfer encodings, encoded words, Japanese codes.
#include <gtest/gtest.h>

#include "mail/core/mime_decoding.h"
#include "mail/core/text_decoder.h"

namespace tolvar::mail {
namespace {

constexpr std::string_view kJis = "\x1B$BF|K\\8l%F%9%H\x1B(B";  // 日本語テスト
constexpr std::string_view kSjis = "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x58\x83\x67";
constexpr std::string_view kEuc = "\xC6\xFC\xCB\xDC\xB8\xEC\xA5\xC6\xA5\xB9\xA5\xC8";

// Each line arrives without its line end. After trailing spaces, tabs and one stray CR are
// dropped, a line ending in "=" is a soft break and gets no CRLF, and every other line gets one.
// Escapes such as "=4" and "=ZZ" that are not two hex digits pass through unchanged, and hex
// digits may be in either case.
TEST(QuotedPrintable, DecodesOneLineWithItsBreak) {
    const struct {
        std::string_view line, decoded;
    } cases[] = {
        {"caf=C3=A9", "caf\xC3\xA9\r\n"},
        {"soft break=", "soft break"},
        {"trailing space  \t", "trailing space\r\n"},
        {"stray CR \r", "stray CR\r\n"},
        {"soft break after a stray CR=\r", "soft break after a stray CR"},
        {"soft break before padding= \t\r", "soft break before padding"},
        {"a=3Db=3db", "a=b=b\r\n"},
        {"broken =4 and =ZZ", "broken =4 and =ZZ\r\n"},
        {"", "\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(quotedPrintableDecodeLine(c.line), c.decoded) << c.line;
}

// One decoder is kept for all the lines, so a four-character group can run across line ends. For
// example "c" yields nothing on its own, and "mxk" on the next line completes the group "cmxk",
// which yields "rld".
TEST(Base64Lines, GroupsSpanLinesAndJunkIsSkipped) {
    Base64Decoder decoder;
    EXPECT_EQ(decoder.decodeLine("SGVsbG8s"), "Hello,");
    EXPECT_EQ(decoder.decodeLine("IHdv"), " wo");
    EXPECT_EQ(decoder.decodeLine("c"), "");  // a group cut at the line end waits for the next line
    EXPECT_EQ(decoder.decodeLine("mxk"), "rld");
    EXPECT_EQ(decoder.decodeLine("IQ=="), "!");
    EXPECT_EQ(decoder.decodeLine("S G\tk-h"), "Hi!");  // what is not in the alphabet is skipped
}

// Whitespace between two encoded words is dropped, while an "_" inside a Q word gives a space. A
// word whose payload does not decode, or whose encoding is neither B nor Q, stays as written. An
// unknown charset still yields its bytes. Raw Japanese bytes outside any encoded word are detected
// and converted.
TEST(HeaderText, DecodesEncodedWordsAndJapaneseCodes) {
    const struct {
        std::string raw, decoded;
    } cases[] = {
        {"=?ISO-2022-JP?B?GyRCN29MPiRHJDkbKEI=?=", "件名です"},
        {"=?iso-2022-jp?b?GyRCN29MPiRHJDkbKEI=?= =?utf-8?q?_and_more?=", "件名です and more"},
        {"plain =?utf-8?Q?caf=C3=A9?= text", "plain café text"},
        {"=?utf-8?B?not base64!?=", "=?utf-8?B?not base64!?="},
        {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
        {"=?unknown-charset?Q?abc?=", "abc"},
        {std::string(kSjis), "日本語テスト"},
        {std::string(kJis) + " =?utf-8?q?x?=", "日本語テスト x"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeHeaderText(c.raw), c.decoded) << c.raw;
    // decodeEncodedWordsToBytes undoes only the B or Q encoding. The decoded bytes stay in the
    // word's own charset rather than being converted to UTF-8, and the text around the word is
    // kept.
    EXPECT_EQ(decodeEncodedWordsToBytes("a =?ISO-2022-JP?B?GyRCN29MPiRHJDkbKEI=?= b"), "a \x1B$B7oL>$G$9\x1B(B b");
}

TEST(JapaneseText, EveryCodeIsRecognised) {
    EXPECT_EQ(detectJapaneseCode("plain"), JapaneseCode::Ascii);
    EXPECT_EQ(detectJapaneseCode(kJis), JapaneseCode::Iso2022Jp);
    EXPECT_EQ(detectJapaneseCode(kSjis), JapaneseCode::ShiftJis);
    EXPECT_EQ(detectJapaneseCode(kEuc), JapaneseCode::EucJp);
    EXPECT_EQ(detectJapaneseCode("日本語"), JapaneseCode::Utf8);
    EXPECT_EQ(detectJapaneseCode("\xB1\xB2\xB3"), JapaneseCode::ShiftJis);  // half-width ｱｲｳ alone
    for (std::string_view text : {kJis, kSjis, kEuc}) EXPECT_EQ(Any2Unicode(text), "日本語テスト");
    EXPECT_EQ(Any2Unicode("\xB1\xB2\xB3"), "ｱｲｳ");
    // The escape sequence before "123" selects the half-width katakana set, so the ISO-2022-JP
    // text gives the same three characters as the Shift_JIS bytes above.
    EXPECT_EQ(Any2Unicode("\x1B(I123\x1B(B"), "ｱｲｳ");
}

// Every cut point of each text is tried. An empty charset makes the decoder detect the code, and
// that detection must also hold when the first piece is short.
TEST(JapaneseText, ACharacterCutBetweenPiecesWaitsForTheNext) {
    for (const auto& [charset, bytes] : {std::pair<std::string, std::string_view>{"iso-2022-jp", kJis},
                                         {"shift_jis", kSjis}, {"euc-jp", kEuc}, {"", kEuc}, {"", kJis}}) {
        // The cut runs from 1 to size-1, so neither piece is ever empty.
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            TextDecoder decoder(charset);
            std::string text = decoder.decode(bytes.substr(0, cut));
            text += decoder.decode(bytes.substr(cut));
            text += decoder.finish();
            EXPECT_EQ(text, "日本語テスト") << charset << " cut at " << cut;
        }
    }
    TextDecoder decoder("utf-8");
    EXPECT_EQ(decoder.decode("ok \xE6\x97"), "ok ");
    EXPECT_EQ(decoder.finish(), "\xEF\xBF\xBD");  // a character the text never finished
    // A byte that the named charset cannot hold becomes U+FFFD, and decoding goes on after it.
    EXPECT_EQ(TextDecoder("us-ascii").decode("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace tolvar::mail
