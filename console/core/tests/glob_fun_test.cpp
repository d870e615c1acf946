/*
 * Checks clsGlobFun's fixed character classes, the wording GetTimeString builds from a Schedule
 * element, GetShortPath, and how mSHBF drives a folder dialog. The FreshContext fixture supplies
 * the console context. schedule() builds element trees in memory. ScriptedDialog replays a set
 * answer and records what it was asked, so each BrowseForFolder call can be checked on both sides.
 */
#include <gtest/gtest.h>

#include "console/core/clsGlobFun.h"
#include "console/core/mSHBF.h"
#include "tests/support/console_test_context.h"
#include "platform/codepage.h"
#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::console {
namespace {

// Counts UTF-8 code points by skipping continuation bytes of the form 10xxxxxx; a three-byte
// half-width kana counts once.
std::size_t characterCount(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char byte : utf8) count += (byte & 0xC0) != 0x80;
    return count;
}

using GlobFun = testing::FreshContext;

TEST_F(GlobFun, CharacterClassesHoldExactlyTheListedCharacters) {
    const clsGlobFun fun(console.context);
    EXPECT_EQ(fun.HalfSign().size(), 33u);
    EXPECT_EQ(fun.HalfSign().back(), ' ');
    EXPECT_EQ(fun.HalfSign().find('`'), std::string::npos);
    EXPECT_EQ(std::count(fun.HalfSign().begin(), fun.HalfSign().end(), '\\'), 2);
    EXPECT_EQ(fun.HalfAlpha().size(), 52u);
    EXPECT_EQ(fun.HalfNum(), "0123456789");
    // HalfLetter must be exactly sign, alpha and num joined in that order: 33 + 52 + 10 = 95.
    EXPECT_EQ(fun.HalfLetter(), fun.HalfSign() + fun.HalfAlpha() + fun.HalfNum());
    EXPECT_EQ(fun.HalfLetter().size(), 95u);

    const std::string& kana = fun.HalfKana();
    EXPECT_EQ(characterCount(kana), 48u);
    // A CP932 byte length equal to the code-point count means every character takes one byte
    // there, which is what makes it half-width.
    EXPECT_EQ(cp932ByteLength(kana), 48u) << "every one is a half-width character";
    for (const char* absent : {"ﾀ", "ﾄ", "ﾊ", "ﾎ", "ﾜ", "ｬ", "ｭ", "ｮ", "ｯ", "ｰ"}) {
        EXPECT_EQ(kana.find(absent), std::string::npos) << absent;
    }
    // find and rfind return different positions only when the character occurs at least twice.
    EXPECT_NE(kana.find("ｷ"), kana.rfind("ｷ")) << "ｷ occurs twice";
}

// Makes a Schedule element with one child per pair, in the order given; no pairs gives an empty
// Schedule.
tolvar::xml::ElementRef schedule(const std::vector<std::pair<std::string, std::string>>& children) {
    auto def = tolvar::xml::TarnXmlElement::Create();
    def->TagName = "Schedule";
    for (const auto& [tag, text] : children) {
        auto child = tolvar::xml::TarnXmlElement::Create();
        child->TagName = tag;
        child->SetText(text);
        def->AppendChild(child);
    }
    return def;
}

TEST_F(GlobFun, GetTimeStringEachScheduleForm) {
    const clsGlobFun fun(console.context);
    // Every form gets the same fields, so each result shows which fields its Type reads. For
    // example, Type 1 uses Week 3 and ignores Day, Mon and Year.
    auto of = [&](const std::string& type) {
        return fun.GetTimeString(schedule({{"Type", type}, {"Hour", "9"}, {"Min", "5"}, {"Week", "3"},
                                           {"Day", "15"}, {"Mon", "12"}, {"Year", "2001"}}));
    };
    EXPECT_EQ(of("0"), "毎日 9時5分");
    EXPECT_EQ(of("1"), "毎週 水曜日 9時5分");
    EXPECT_EQ(of("2"), "毎月 15日 9時5分");
    EXPECT_EQ(of("3"), "2001年12月15日 9時5分");
    EXPECT_EQ(of("4"), "再起動の時");
    EXPECT_EQ(of("5"), "再起動の後");
    // Type 6 is past the six known forms 0 to 5, so it must raise error 5005 from GetTimeString
    // naming the bad value.
    try {
        of("6");
        FAIL() << "no error";
    } catch (const NumberedError& e) {
        EXPECT_EQ(e.number(), 5005);
        EXPECT_EQ(e.source(), "GetTimeString");
        EXPECT_EQ(e.description(), "Invalid Type Value of 6");
    }
    // Min is used as written, so "00" stays two digits; Week 0 is accepted while Week 7 below
    // throws.
    EXPECT_EQ(fun.GetTimeString(schedule({{"Type", "1"}, {"Hour", "0"}, {"Min", "00"}, {"Week", "0"}})),
              "毎週 日曜日 0時00分");
    EXPECT_THROW(fun.GetTimeString(schedule({{"Type", "1"}, {"Hour", "0"}, {"Min", "0"}, {"Week", "7"}})), NumberedError);
    // A missing child, or no element at all, is an error rather than a blank result.
    EXPECT_THROW(fun.GetTimeString(schedule({{"Type", "0"}, {"Hour", "9"}})), NumberedError) << "Min is missing";
    EXPECT_THROW(fun.GetTimeString(nullptr), NumberedError);
}

// GetShortPath returns the path unchanged, spaces included.
TEST_F(GlobFun, APathIsItsOwnShortForm) {
    EXPECT_EQ(clsGlobFun(console.context).GetShortPath("/srv/www/Long Folder Name/TOLVAR_MONITOR_TEST.asp"),
              "/srv/www/Long Folder Name/TOLVAR_MONITOR_TEST.asp");
}

// Keeps the arguments of the latest browse call and returns whatever answer currently holds.
class ScriptedDialog : public FolderDialog {
public:
    FolderChoice browse(const std::string& title, std::uintptr_t owner, std::int32_t flags) override {
        seenTitle = title;
        seenOwner = owner;
        seenFlags = flags;
        return answer;
    }
    FolderChoice answer;
    std::string seenTitle;
    std::uintptr_t seenOwner = 0;
    std::int32_t seenFlags = -1;
};

TEST(BrowseForFolder, FlagsRuleAndResults) {
    ScriptedDialog dialog;
    mSHBF browse(dialog);
    browse.BrowseTitle = "ﾛｸﾞﾌｧｲﾙの保存場所を指定してください。";
    browse.BrowseOwner = 42;

    // The chosen path carries an embedded NUL followed by junk bytes; BrowseForFolder keeps only
    // the part before the NUL.
    dialog.answer = {true, "logs", std::string("/var/log/tolvar\0junk", 20)};
    EXPECT_EQ(browse.BrowseForFolder(), "/var/log/tolvar");
    // A zero BrowseFlags is replaced by 1, both in the call and in the member itself.
    EXPECT_EQ(dialog.seenFlags, 1) << "0 becomes 1";
    EXPECT_EQ(browse.BrowseFlags, 1);
    EXPECT_EQ(dialog.seenTitle, "ﾛｸﾞﾌｧｲﾙの保存場所を指定してください。");
    EXPECT_EQ(dialog.seenOwner, 42u);

    dialog.answer = {false, "", std::nullopt};
    EXPECT_EQ(browse.BrowseForFolder(), "") << "cancelled";
    // A selection with no file-system path (nullopt) gives an empty string, just as a cancel does.
    dialog.answer = {true, "Printers", std::nullopt};
    EXPECT_EQ(browse.BrowseForFolder(), "") << "no file-system folder";

    // With the computer-browsing flag, the display name is returned instead, cut at its NUL, and
    // 0x1000 is passed through unchanged.
    browse.BrowseFlags = mSHBF::BIF_BROWSEFORCOMPUTER;
    dialog.answer = {true, std::string("SERVER1\0", 8), std::nullopt};
    EXPECT_EQ(browse.BrowseForFolder(), "SERVER1");
    EXPECT_EQ(dialog.seenFlags, 0x1000);
}

}  // namespace
}  // namespace tolvar::console
