/*
 * Tests the small containers. Stack gives back the same shared objects, last in first out, and
 * throws a NumberedError when it is empty. MultiPart numbers its parts from 1 and builds a
 * boundary from a time and two numbers. Dict keeps insertion order through replacement and
 * removal, and refuses an Add of a key that exists or a lookup of a missing one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "mail/core/Dict.h"
#include "mail/core/MultiPart.h"
#include "mail/core/Stack.h"

namespace tolvar::mail {
namespace {

TEST(Stack, PopsInReverseAndReturnsTheSameObject) {
    Stack<std::shared_ptr<MultiPart>> stack;
    auto first = std::make_shared<MultiPart>();
    auto second = std::make_shared<MultiPart>();
    stack.Push(first);
    stack.Push(second);
    EXPECT_EQ(stack.Count(), 2u);
    EXPECT_EQ(stack.pop(), second);
    EXPECT_EQ(stack.pop(), first);
    // Popping the empty stack must throw; reaching FAIL means that pop returned instead.
    try {
        stack.pop();
        FAIL();
    } catch (const NumberedError& e) {
        EXPECT_EQ(e.number(), 380);
        EXPECT_EQ(e.source(), "PELTRAX.STACK.POP");
        EXPECT_EQ(e.description(), "NO STACK DATA");
    }
    stack.Push(first);
    stack.Clear();
    EXPECT_EQ(stack.Count(), 0u);
}

TEST(MultiPart, CountsPartsAndNamesItsBoundary) {
    MultiPart part;
    EXPECT_EQ(part.NextPart(), 1);
    EXPECT_EQ(part.NextPart(), 2);
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    when.tm_isdst = -1;
    // mktime reads the fields as local time, and tm_isdst -1 lets it decide daylight saving
    // itself. The expected boundary therefore assumes NewBoundary writes the same local fields
    // back: fourteen digits, then the two numbers, each after an underscore.
    part.NewBoundary(2, 3, std::mktime(&when));
    EXPECT_EQ(part.Boundary, "-----_=_Boundary_20260102030405_2_3");
}

TEST(Dict, KeepsOrderAcrossRemoval) {
    Dict dict;
    dict.Add("b", "2");
    dict.Add("a", "1");
    dict.setItem("c", "3");
    // setItem on a key that exists replaces the value in place, so "b" keeps first position. On a
    // new key, as with "c", it appends.
    dict.setItem("b", "two");
    EXPECT_THROW(dict.Add("a", "again"), NumberedError);
    dict.Remove("a");
    EXPECT_EQ(dict.Keys(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(dict.Items(), (std::vector<std::string>{"two", "3"}));
    EXPECT_EQ(dict.Item("c"), "3");
    EXPECT_THROW(dict.Item("a"), NumberedError);
    EXPECT_FALSE(dict.Exists("a"));
    dict.RemoveAll();
    EXPECT_EQ(dict.Count(), 0u);
}

}  // namespace
}  // namespace tolvar::mail
