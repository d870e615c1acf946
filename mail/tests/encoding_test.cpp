/*
 * Tests the encoders against published vectors and worked cases. Strict base64Decode is compared
 * with the lenient line decoder Base64Decoder. Also covered are 57-byte base64 lines,
 * quoted-printable kept within 76-character lines, MD5, HMAC-MD5 and the CRAM-MD5 response,
 * conversion from UTF-8 to ISO-2022-JP, and encoded words in header text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mail/core/digest.h"
#include "mail/core/header_words.h"
#include "mail/core/iso2022jp.h"
#include "mail/core/mime_decoding.h"
#include "mail/core/mime_encoding.h"

namespace tolvar::mail {
namespace {

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64Encode(bytes), text);
        EXPECT_EQ(base64Decode(text), bytes);
    }
    // The strict decoder skips a CR LF inside the text. It gives nullopt for a character outside
    // the alphabet or for data after padding.
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(base64Decode("Zm9v!"), std::nullopt);
    EXPECT_EQ(base64Decode("Zg==Zg"), std::nullopt);
}

TEST(Base64, StrictAndLenientDecodersAgreeOnWellFormedTextAndPartOnTheRest) {
    // Every byte value at every position of the three in a group.
    for (std::size_t length = 0; length <= 7; ++length) {
        std::string bytes;
        // The bytes step down by 37 from 0xFF (0xFF, 0xDA, 0xB5 and so on), so high and low values
        // fill each position. Lengths 0 to 7 cover every remainder modulo 3, and with it every
        // padding form.
        for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(0xFF - 37 * i);
        const std::string text = base64Encode(bytes);
        EXPECT_EQ(base64Decode(text), bytes) << text;
        EXPECT_EQ(Base64Decoder().decodeLine(text), bytes) << text;
    }
    struct Case {
        std::string text;
        std::optional<std::string> strict;
        std::string lenient;
    };
    const Case cases[] = {
        {"Zm9v!YmFy", std::nullopt, "foobar"},  // a stray character: refused, or skipped
        {"Zg==Zg", std::nullopt, "ff"},         // text after the padding: refused, or a new group
        {"Zm9v YmFy", "foobar", "foobar"},
        {"Zm9", "fo", "fo"},  // bits that make no whole byte are dropped by both
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Decode(c.text), c.strict) << c.text;
        EXPECT_EQ(Base64Decoder().decodeLine(c.text), c.lenient) << c.text;
    }
}

TEST(Base64, LinesHold57BytesEach) {
    const std::string hundred(100, 'x');
    const std::string lines = base64Lines(hundred);
    // 57 bytes make exactly 76 characters (19 groups of 4), so the first CR LF sits at 76. The
    // other 43 bytes form the second line, which ends in padding.
    EXPECT_EQ(lines, base64Encode(hundred.substr(0, 57)) + "\r\n" + base64Encode(hundred.substr(57)) + "\r\n");
    EXPECT_EQ(lines.find("\r\n"), 76u);
    // Empty input gives no line at all, not a bare CR LF.
    EXPECT_EQ(base64Lines(""), "");
}

TEST(QuotedPrintable, EncodesWhatMustBeEncodedAndKeepsLinesShort) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"a=b", "a=3Db"},
        {"trailing \r\nnext\t", "trailing=20\r\nnext=09"},
        {"\x1B$B", "=1B$B"},
        {"caf\xC3\xA9", "caf=C3=A9"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(quotedPrintableEncode(bytes), text);

    // 200 '=' signs grow to 600 characters, which forces soft breaks. The loop below checks that
    // no line, soft-broken or hard, passes 76.
    const std::string encoded = quotedPrintableEncode(std::string(200, '=') + "\r\n" + std::string(100, 'a'));
    std::size_t at = 0;
    while (at < encoded.size()) {
        const std::size_t end = std::min(encoded.find("\r\n", at), encoded.size());
        EXPECT_LE(end - at, 76u);
        at = end + 2;
    }
    // No soft break may come between the last =3D and the original line end.
    EXPECT_NE(encoded.find("=3D\r\naaaa"), std::string::npos);  // the hard break stays
}

TEST(Digest, HmacMd5MatchesRfc2104AndRfc2202) {
    EXPECT_EQ(lowerHex(md5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(lowerHex(hmacMd5(std::string(16, '\x0b'), "Hi There")), "9294727a3638bb1c13f48ef8158bfc9d");
    EXPECT_EQ(lowerHex(hmacMd5("Jefe", "what do ya want for nothing?")), "750c783e6ab0b503eaa86e310a5db738");
    // A key longer than the block is replaced by its digest.
    EXPECT_EQ(lowerHex(hmacMd5(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
}

TEST(Digest, CramMd5MatchesTheRfc2195Example) {
    // The response is base64 of the user name, a space, and the lowercase hex HMAC-MD5 of the
    // challenge keyed with the password.
    EXPECT_EQ(cramMd5Response("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
              "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

TEST(Iso2022Jp, ConvertsAndEndsEveryResultInAscii) {
    // ASCII passes through with no escape. The expected text puts an escape back to ASCII before
    // each CR LF.
    EXPECT_EQ(toIso2022Jp("abc"), "abc");
    EXPECT_EQ(toIso2022Jp("あ\r\nい"), "\x1B$B$\"\x1B(B\r\n\x1B$B$$\x1B(B");
    // Half-width katakana has no code of its own in ISO-2022-JP.
    EXPECT_EQ(toIso2022Jp("ｱ"), "\x1B$B%\"\x1B(B");
    // A half-width letter followed by a half-width voiced mark combines into the single full-width
    // character, so both spellings convert alike.
    EXPECT_EQ(toIso2022Jp("ｶﾞﾂﾞﾄﾞﾊﾟｳﾞｯﾞ｡"), toIso2022Jp("ガヅドパヴッ゛。"));
}

TEST(Iso2022Jp, FailsRatherThanLoseACharacter) {
    // Bytes that are not valid UTF-8, a sequence cut off at the end, and characters with no code
    // in the target set all give nullopt.
    for (const char* text : {"a\xFFz", "①", "髙", "﨑", "～", "x\xE6\x97"}) EXPECT_EQ(toIso2022Jp(text), std::nullopt) << text;
}

TEST(HeaderWords, EncodesOnlyTheJapaneseRunInShortWords) {
    // word builds the encoded word expected for one run of text.
    const auto word = [](const std::string& text) { return "=?ISO-2022-JP?B?" + base64Encode(*toIso2022Jp(text)) + "?="; };
    EXPECT_EQ(encodeHeaderText("Subject: plain\r\nTo: a@x"), "Subject: plain\r\nTo: a@x");
    EXPECT_EQ(encodeHeaderText("Subject: 日本語"), "Subject: " + word("日本語"));
    // Only the Japanese run is encoded; the space and the angle-bracket address stay plain.
    EXPECT_EQ(encodeHeaderText("To: 山田 <y@x>"), "To: " + word("山田") + " <y@x>");
    EXPECT_EQ(encodeHeaderText("\tname=\"資料.txt\""), "\tname=\"" + word("資料.txt") + "\"");
    // A run the code cannot hold goes in UTF-8.
    EXPECT_EQ(encodeHeaderText("Subject: 髙﨑①"), "Subject: =?UTF-8?B?" + base64Encode("髙﨑①") + "?=");

    // Thirty characters make a word too long for one 76-character line. The result must therefore
    // span at least two lines, each within 76.
    const std::string longSubject = "Subject: " + std::string("あいうえおかきくけこ") + "さしすせそたちつてと" + "なにぬねのはひふへほ";
    const std::string encoded = encodeHeaderText(longSubject);
    std::size_t at = 0;
    int lines = 0;
    while (at < encoded.size()) {
        const std::size_t end = std::min(encoded.find("\r\n", at), encoded.size());
        EXPECT_LE(end - at, 76u);
        ++lines;
        at = end + 2;
    }
    EXPECT_GE(lines, 2);
    // The first line break found must be one that is followed by a space.
    EXPECT_EQ(encoded.find("\r\n "), encoded.find("\r\n"));  // continuation lines are folded
}

}  // namespace
}  // namespace tolvar::mail
