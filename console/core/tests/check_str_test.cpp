/*
 * Tests clsGlobFun::CheckStrFun through a text control that returns fixed text. Each case expects
 * a returned code and, for a nonzero code, exactly one exclamation message with an OK button, made
 * of the field name followed by the check's text. A second test covers the silent mode and the
 * sources the text may come from.
 */
#include <gtest/gtest.h>

#include "console/core/clsGlobFun.h"
#include "tests/support/console_test_context.h"

namespace tolvar::console {
namespace {

// A text control whose Text returns the string given at construction.
class FakeTextBox : public TextControl {
public:
    explicit FakeTextBox(std::string text) : text_(std::move(text)) {}
    std::string Text() const override { return text_; }

private:
    std::string text_;
};

std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// One check: the text, minimum and maximum length (a maximum of 0 means no limit), the allowed,
// refused and required characters, the allowed and refused values, and the expected code.
struct Case {
    std::string text;
    int minNum, maxNum;
    std::string okChar, ngChar, inChar, okVal, ngVal;
    int code;
    std::string message;  // after the field name
};

using CheckStrFun = testing::FreshContext;

TEST_F(CheckStrFun, EachCheckInTurnWithItsMessage) {
    const clsGlobFun fun(console.context);
    auto& box = console.messages;
    const std::string letters = fun.HalfLetter();
    // Lengths count a full-width character as two: one 漢 fails a minimum of 3 and two pass it.
    // Twenty-six full-width characters exceed 50, while 50 half-width kana do not.
    const std::vector<Case> cases = {
        {"", 1, 0, "", "", "", "", "", 1, "を入力してください。"},
        {"", 0, 0, "", "", "", "", "", 0, ""},
        {"ab", 3, 0, "", "", "", "", "", 1, "には3文字以上入力してください。"},
        {"漢", 3, 0, "", "", "", "", "", 1, "には3文字以上入力してください。"},
        {"漢字", 3, 0, "", "", "", "", "", 0, ""},
        {repeat("全", 26), 1, 50, "", "", "", "", "", 2, "には50文字以内入力してください。"},
        {repeat("a", 50), 1, 50, "", "", "", "", "", 0, ""},
        {repeat("ｱ", 50), 1, 50, "", "", "", "", "", 0, ""},
        {repeat("a", 500), 1, 0, "", "", "", "", "", 0, ""},
        {"user.example.jp", 1, 200, letters, "", "@", "", "", 5, "の入力文字が正しくありません。"},
        {"ｕser@example.jp", 1, 200, letters, "", "@", "", "", 3, "の入力文字が正しくありません。"},
        {"user@example.jp", 1, 200, letters, "", "@", "", "", 0, ""},
        {"a<b", 0, 0, "", "<>", "", "", "", 4, "の入力文字が正しくありません。"},
        {"漢字", 0, 0, "字漢", "", "", "", "", 0, ""},
        {"yes", 0, 0, "", "", "", "no", "", 6, "の入力が正しくありません。"},
        {"no", 0, 0, "", "", "", "no", "", 0, ""},
        {"admin", 0, 0, "", "", "", "", "admin", 7, "の入力が正しくありません。"},
        {"Admin", 0, 0, "", "", "", "", "admin", 0, ""},
        {"ａｄｍｉｎ", 0, 0, "", "", "", "", "admin", 0, ""},
    };
    // The refused value matches only exactly: Admin and full-width admin both pass.
    for (const auto& c : cases) {
        box.shown.clear();
        FakeTextBox textBox(c.text);
        auto code = fun.CheckStrFun(&textBox, clsGlobFun::kFromControl, true, "ﾃｽﾄ", c.minNum, c.maxNum, c.okChar,
                                    c.ngChar, c.inChar, c.okVal, c.ngVal);
        EXPECT_EQ(code, c.code) << c.text;
        if (c.code == 0) {
            EXPECT_TRUE(box.shown.empty()) << c.text;
        } else {
            ASSERT_EQ(box.shown.size(), 1u) << c.text;
            EXPECT_EQ(box.shown[0].text, "ﾃｽﾄ" + c.message);
            EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
            EXPECT_EQ(box.shown[0].buttons, MsgButtons::OK);
        }
    }
}

TEST_F(CheckStrFun, WithoutMsgFlagOnlyTheCodeAndTheTextSources) {
    const auto& box = console.messages;
    const clsGlobFun fun(console.context);
    FakeTextBox empty("");
    // With the message flag off, a failing check returns its code and shows nothing.
    EXPECT_EQ(fun.CheckStrFun(&empty, 1, false, "ｱﾌﾟﾘｹｰｼｮﾝ名", 1, 50), 1);
    EXPECT_TRUE(box.shown.empty());

    // A number is checked as its decimal text: 12345 has five characters, so it fails a minimum of
    // 6 and passes 5 to 5 with only digits allowed.
    EXPECT_EQ(fun.CheckStrFun(std::int64_t{12345}, 5, false, "x", 6, 0), 1);
    EXPECT_EQ(fun.CheckStrFun(std::int64_t{12345}, 5, false, "x", 5, 5, fun.HalfNum()), 0);
    EXPECT_EQ(fun.CheckStrFun(std::string("abc"), 5, false, "x", 3, 3), 0);
    FakeTextBox box3("abc");
    EXPECT_EQ(fun.CheckStrFun(&box3, 5, false, "x", 3, 3), 0) << "a control as a value gives its text";
    // Any other source gives empty text.
    EXPECT_EQ(fun.CheckStrFun(&box3, 2, false, "x", 1, 0), 1);
    EXPECT_EQ(fun.CheckStrFun(std::string("abc"), 1, false, "x", 1, 0), 1);
}

}  // namespace
}  // namespace tolvar::console
