/*
 * Checks that a property bag turns into bytes and back with every value kind and the entry order
 * intact, that writing a name again replaces it in place, and that a damaged stream is refused as
 * a whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/core/property_bag.h"

namespace tolvar::quillo {
namespace {

PropertyBag sample() {
    PropertyBag bag;
    bag.write("ReadOnly", true);
    bag.write("WrapMode", std::int32_t{-3});
    bag.write("FontSize", 10.5);
    bag.write("Text", std::string("ab\r\n\xE3\x81\x82", 7));
    bag.write("AppName", std::string());
    return bag;
}

TEST(PropertyBag, StreamKeepsEveryKindInOrder) {
    const PropertyBag bag = sample();
    const auto read = PropertyBag::fromBytes(bag.toBytes());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, bag);
    EXPECT_EQ(read->entries().front().name, "ReadOnly");
    EXPECT_EQ(std::get<std::int32_t>(*read->read("WrapMode")), -3);
    EXPECT_EQ(read->read("Missing"), nullptr);
}

TEST(PropertyBag, WritingANameAgainReplacesItsValue) {
    PropertyBag bag = sample();
    bag.write("ReadOnly", false);
    EXPECT_EQ(bag.entries().size(), 5u);
    EXPECT_FALSE(std::get<bool>(*bag.read("ReadOnly")));
}

// Offset 18 skips the 4-byte tag, the 4-byte count, 2 bytes and the 8 bytes of "ReadOnly". Empty,
// wrongly tagged, truncated, over-long and corrupted streams all fail, while the tag with a zero
// count reads as an empty bag.
TEST(PropertyBag, DamagedStreamsAreRefusedWhole) {
    const std::string good = sample().toBytes();
    std::string badKind = good;
    badKind[4 + 4 + 2 + 8] = 9;  // the type byte of the first entry
    std::string badFlag = good;
    badFlag[4 + 4 + 2 + 8 + 1] = 2;
    std::string hugeCount = good;
    hugeCount[7] = '\x7F';
    for (const std::string& bytes : {std::string(), std::string("QPB2") + good.substr(4), good.substr(0, good.size() - 1),
                                     good + "x", badKind, badFlag, hugeCount}) {
        EXPECT_FALSE(PropertyBag::fromBytes(bytes)) << bytes.size();
    }
    EXPECT_TRUE(PropertyBag::fromBytes(std::string("QPB1\0\0\0\0", 8)));
}

// The persisted name list holds 53 entries in a fixed order.
TEST(PropertyBag, OrderOfTheSavedProperties) {
    const auto names = persistedPropertyNames();
    ASSERT_EQ(names.size(), 53u);
    EXPECT_EQ(names.front(), "Appearance");
    EXPECT_EQ(names[2], "Text");
    EXPECT_EQ(names[37], "ScrollBars");
    EXPECT_EQ(names.back(), "FontName");
}

}  // namespace
}  // namespace tolvar::quillo
