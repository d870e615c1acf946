/*
 * Checks how editor properties are written to and read from the registry store. The customise
 * record, the colour table, the keyboard table and the lists are kept as binary values under one
 * key, and a version value of 1 must be present for any of them to load. Decoders are fed
 * truncated, oversized and damaged bytes to show that bad values keep their defaults and that
 * lengths and ranges stay bounded. StoreTest gives each test a registry backed by a file in a
 * fresh temporary directory.
 */
#include <gtest/gtest.h>

#include "editor/core/registry_properties.h"
#include "platform/little_endian.h"
#include "tests/support/temp_dir.h"

namespace tolvar::quillo {
namespace {

using tolvar::Registry;
constexpr std::string_view kKey = "Software\\Vexa\\Quillo";

struct StoreTest : ::testing::Test {
    tolvar::testing::TempDir dir;
    Registry registry{dir.file("hkcu.db")};
};

// Moves fields in the record, the colour table, both lists and the keyboard table away from their
// defaults, so a round trip that dropped or mixed up any of these parts would fail the equality
// check.
EditorProperties changedProperties() {
    EditorProperties p;
    p.info.font.faceName = "IPAGothic";
    p.info.font.height = -13;
    p.info.WrapMode = 2;
    p.info.MarginQuote = 72;
    p.info.HiliteTag = 3;
    p.info.ShowEOF = false;
    p.info.ShowDbSpace = true;
    p.info.KanjiInChar = '@';
    p.info.TagLeft = '<';
    p.info.KinsokuBegin = "\x81\x42";
    p.info.PrefixList = "#";
    p.info.Prefix = "> ";
    p.info.SelLinkContextMenu = true;
    p.info.setScrollBars(0x3F);
    p.colours.back[4] = rgb(1, 2, 3);
    p.colours.underline[0] = true;
    p.faceList = {{"Quillo", true}, {"\x93\xfa\x96\x7b", false}};
    p.hiliteList = {{"ABC", 2, true, false, false, true}, {"Mixed", 4, false, true, true, false}};
    p.keyboard = {{accel_flag::kVirtualKey | accel_flag::kCtrl, 'K', 32836}};
    return p;
}

TEST_F(StoreTest, SavedPropertiesLoadBackWhole) {
    EditorProperties saved = changedProperties();
    ASSERT_TRUE(saveProperties(registry, kKey, saved));
    // One accelerator entry takes 6 bytes, next to the 516-byte record and the 136-byte colour
    // table.
    EXPECT_EQ(registry.getBinary(kKey, "XCust")->size(), 516u);
    EXPECT_EQ(registry.getBinary(kKey, "XClr")->size(), 136u);
    EXPECT_EQ(registry.getBinary(kKey, "XAccel")->size(), 6u);

    EditorProperties loaded;
    loadProperties(registry, kKey, loaded);
    EXPECT_EQ(loaded, saved);
}

TEST_F(StoreTest, WithoutVersionEveryValueIsIgnored) {
    ASSERT_TRUE(saveProperties(registry, kKey, changedProperties()));
    registry.deleteValue(kKey, "XRegVersion");
    EditorProperties loaded = changedProperties();
    loadProperties(registry, kKey, loaded);
    // Loading resets the target first: it started from the changed properties yet ends at the
    // defaults, because no version value was found.
    EXPECT_EQ(loaded, EditorProperties{});

    registry.setDWord(kKey, "XRegVersion", 2);
    loadProperties(registry, kKey, loaded);
    // Only version 1 is accepted; version 2 is treated like a missing version.
    EXPECT_EQ(loaded, EditorProperties{});
}

TEST_F(StoreTest, ValuesOfWrongSizeOrTypeKeepTheirDefaults) {
    registry.setDWord(kKey, "XRegVersion", 1);
    // Each value is either one byte off its exact size or stored as the wrong registry type, so
    // each is skipped.
    registry.setBinary(kKey, "XCust", std::string(515, '\x01'));
    registry.setBinary(kKey, "XClr", std::string(137, '\x01'));
    registry.setString(kKey, "XNW", "text");
    registry.setBinary(kKey, "XAccel", "");
    EditorProperties loaded;
    loadProperties(registry, kKey, loaded);
    EXPECT_EQ(loaded, EditorProperties{});
    // An empty keyboard value keeps the 78-entry default table instead of clearing it.
    EXPECT_EQ(loaded.keyboard.size(), 78u);

    registry.setBinary(kKey, "XAccel", std::string(11, '\0'));  // one whole entry
    loadProperties(registry, kKey, loaded);
    // With 6-byte entries, 11 bytes hold one whole entry; the 5 bytes left over are dropped.
    EXPECT_EQ(loaded.keyboard, (std::vector<AccelEntry>{{0, 0, 0}}));
}

TEST_F(StoreTest, CaseInsensitiveRuleIsHeldUpperCased) {
    EditorProperties p;
    p.hiliteList = {{"abc\x82\x61x", 0, false, false, false, false}};
    registry.setDWord(kKey, "XRegVersion", 1);
    registry.setBinary(kKey, "XHW", hiliteRulesToBytes(p.hiliteList));
    // Loading upper-cases the text of a rule that ignores case, and it steps over both bytes of a
    // double-byte character.
    loadProperties(registry, kKey, p);
    ASSERT_EQ(p.hiliteList.size(), 1u);
    EXPECT_EQ(p.hiliteList[0].text, "ABC\x82\x61X");  // the trail byte "a" stays
}

TEST(CustomizeInfo, DefaultRecordLayout) {
    // Builds the default record to check its layout: 32-bit fields are read little-endian at fixed
    // offsets, and the flag bytes, the strings and the character set also sit at fixed positions.
    std::string r = CCustomizeInfo{}.toBytes();
    ASSERT_EQ(r.size(), 516u);
    EXPECT_EQ(tolvar::readLe32At(r, 60), 1u);
    EXPECT_EQ(tolvar::readLe32At(r, 72), 80u);
    EXPECT_EQ(tolvar::readLe32At(r, 80), 8u);
    EXPECT_EQ(tolvar::readLe32At(r, 100), 0xFFFFFFFFu);
    std::string flags = r.substr(104, 22);
    EXPECT_EQ(flags, std::string("\1\1\0\0\0\1\0\1\0\0\0\0\1\1\1\0\1\0\0\1\0\0", 22));
    EXPECT_EQ(r.substr(126, 2), "BB");
    EXPECT_EQ(r.substr(390, 3), std::string(">|\0", 3));
    EXPECT_EQ(r.substr(431, 2), std::string(">\0", 2));
    EXPECT_EQ(r[20 + 3], '\x80');  // character set
}

TEST(CustomizeInfo, OlderLayoutTakesItsQuoteMark) {
    // A 432-byte record uses the shorter layout, in which the quote mark is read from the four
    // bytes at offset 130.
    std::string r = CCustomizeInfo{}.toBytes().substr(0, 432);
    r.replace(130, 4, std::string(">>\0\0", 4));
    r[430] = 1;
    auto info = CCustomizeInfo::fromBytes(r);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Prefix, ">>");
    // In the shorter layout this option stays off even though byte 430 is set.
    EXPECT_FALSE(info->SelLinkContextMenu);

    r.replace(130, 4, "%%%%");  // not terminated: the four bytes only
    EXPECT_EQ(CCustomizeInfo::fromBytes(r)->Prefix, "%%%%");
}

TEST(CustomizeInfo, DamagedRecordIsBounded) {
    std::string r(516, '\x7F');
    // Every 32-bit field from offset 68 to 100 is set to the largest positive value, and every
    // string byte is 0x7F with no terminator.
    for (std::size_t at : {68u, 72u, 76u, 80u, 84u, 88u, 92u, 96u, 100u})
        r.replace(at, 4, std::string("\xff\xff\xff\x7f", 4));
    auto info = CCustomizeInfo::fromBytes(r);
    ASSERT_TRUE(info);
    // Out-of-range numbers are clamped to their top values, and unterminated strings stop one byte
    // short of their field sizes. These are the same limits the Edit setters cut to.
    EXPECT_EQ(info->WrapMode, 2);
    EXPECT_EQ(info->MarginNormal, 1000);
    EXPECT_EQ(info->TabSpace, 16);
    EXPECT_EQ(info->HiliteTag, 4);
    EXPECT_EQ(info->KanjiRead, 3);
    EXPECT_EQ(info->font.faceName.size(), 31u);
    EXPECT_EQ(info->KinsokuBegin.size(), 127u);
    EXPECT_EQ(info->PrefixList.size(), 39u);
    EXPECT_EQ(info->Prefix.size(), 79u);

    r.replace(80, 4, std::string(4, '\0'));  // a zero tab width would divide by zero
    EXPECT_EQ(CCustomizeInfo::fromBytes(r)->TabSpace, 1);
}

TEST(WordLists, ReadingStaysWithinTheValue) {
    std::string words = faceWordsToBytes({{"one", true}, {"two", false}});
    // A count larger than the entries, then a length past the end.
    std::string claimed = words;
    claimed[0] = 9;
    // A count byte of 9 with only two entries present still reads just those two.
    EXPECT_EQ(faceWordsFromBytes(claimed).size(), 2u);
    std::string cut = words.substr(0, words.size() - 1);
    // Dropping the last byte loses only the entry it belonged to.
    EXPECT_EQ(faceWordsFromBytes(cut), (std::vector<FaceWord>{{"one", true}}));
    std::string huge = words;
    huge.replace(5, 4, std::string("\xff\xff\xff\xff", 4));
    // A length that runs far past the end empties the whole list, and so does a one-byte value.
    EXPECT_TRUE(faceWordsFromBytes(huge).empty());
    EXPECT_TRUE(faceWordsFromBytes("\x05").empty());

    std::string rules = hiliteRulesToBytes({{"X", 9, false, false, true, false}});
    // A colour of 9 is read back as 4, the highest slot.
    EXPECT_EQ(hiliteRulesFromBytes(rules)[0].color, 4);
    // A value cut to 10 bytes yields no rules at all.
    EXPECT_TRUE(hiliteRulesFromBytes(rules.substr(0, 10)).empty());
}

TEST(Keyboard, DefaultTable) {
    const auto& table = defaultKeyboard();
    ASSERT_EQ(table.size(), 78u);
    auto has = [&](std::uint8_t flags, std::uint16_t key, std::uint16_t command) {
        return std::find(table.begin(), table.end(), AccelEntry{flags, key, command}) != table.end();
    };
    using namespace accel_flag;
    EXPECT_TRUE(has(kVirtualKey | kCtrl, 'C', 57634));
    EXPECT_TRUE(has(kVirtualKey | kAlt, 0x08, 57643));
    EXPECT_TRUE(has(kVirtualKey | kCtrl | kShift, 0x24, 32808));
    EXPECT_TRUE(has(kVirtualKey | kAlt | kShift, 0x23, 32862));
    // The default table survives a round trip through bytes unchanged.
    EXPECT_EQ(keyboardFromBytes(keyboardToBytes(table)), table);
    std::string bytes = keyboardToBytes({{0x09, 0x1234, 0xE123}});
    // Each entry takes 6 bytes: the flags, a zero byte, then the key and the command as
    // little-endian 16-bit values.
    EXPECT_EQ(bytes, std::string("\x09\0\x34\x12\x23\xE1", 6));
}

TEST(ColourTable, DefaultsAndSize) {
    ColourTable t = ColourTable::defaults();
    EXPECT_EQ(t.back[1], rgb(0, 0, 128));
    EXPECT_EQ(t.text[13], rgb(0, 128, 255));
    EXPECT_TRUE(t.underline[7]);
    EXPECT_FALSE(t.underline[8]);
    EXPECT_EQ(ColourTable::fromBytes(t.toBytes()), t);
    // A value one byte longer than the table is refused.
    EXPECT_FALSE(ColourTable::fromBytes(t.toBytes() + "x"));
}

}  // namespace
}  // namespace tolvar::quillo
