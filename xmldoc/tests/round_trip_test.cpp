/*
 * Checks, over 200 seeded random trees, that a document reads back as the same tree along three
 * routes. The routes are text saved by data, a file saved to disk, and the root's value() string
 * parsed back into a new element. TreeGenerator builds each tree within the limits its comment
 * names, and sameTree compares names, attributes in order, texts and children. A failure message
 * carries the route, the seed and the first place that differs.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/support/temp_dir.h"
#include "xmldoc/tests/xml_test_support.h"

using namespace tolvar::xml;
using namespace tolvar::xml::testing;

namespace {

// Random trees within what the format carries: names without space, "=",
// "/", "<", ">" or quotes; attribute values without line breaks; texts that
// do not begin with a line break (a file has no place for one there) and hold
// line breaks only as CR LF.
class TreeGenerator {
public:
    explicit TreeGenerator(unsigned seed) : random_(seed) {}

    // Each new element goes under one picked at random from those made so far, so shapes range
    // from chains to wide fans. A budget of 0 gives a lone root, and a budget of n gives n + 1
    // elements.
    ElementRef tree(int budget) {
        auto root = element();
        std::vector<ElementRef> open{root};
        for (int i = 0; i < budget; ++i) {
            auto child = element();
            open[pick(open.size())]->AppendChild(child);
            open.push_back(child);
        }
        return root;
    }

private:
    // Draws evenly from 0 to n - 1. Every caller passes a nonzero n: a vector's size, a fixed 4,
    // or maxLength + 1.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    // The length is 0 to maxLength pieces, not bytes, because a piece such as "&amp;" or "日本"
    // spans several bytes.
    std::string text(const std::vector<std::string>& alphabet, std::size_t maxLength) {
        std::string out;
        const std::size_t length = pick(maxLength + 1);
        for (std::size_t i = 0; i < length; ++i) out += alphabet[pick(alphabet.size())];
        return out;
    }

    ElementRef element() {
        static const std::vector<std::string> nameChars = {"a", "B", "x", "_", "-", ".", "1", "名", "ｱ", "&", "'", "?"};
        static const std::vector<std::string> valueChars = {"a", " ", "&", "<", ">", "\"", "'", "=", "/", "&amp;", "日本", "\t"};
        static const std::vector<std::string> textChars = {"t", " ", "&", "<", ">", "\"", "'", "\r\n", "&lt;", "ﾛｸﾞ", "=", "\t", "/"};
        auto e = TarnXmlElement::Create();
        // The fixed "n" (and "a" for attributes) keeps names from being empty. A name drawn twice
        // for one element sets the same attribute again, so an element can end with fewer than the
        // drawn count.
        e->TagName = "n" + text(nameChars, 6);
        const std::size_t attributes = pick(4);
        for (std::size_t i = 0; i < attributes; ++i) e->SetAttribute("a" + text(nameChars, 4), text(valueChars, 8));
        std::string body = text(textChars, 10);
        // A body such as "\r\nt" becomes "x\r\nt", which keeps the rule that a text never begins
        // with a line break.
        if (body.rfind("\r\n", 0) == 0) body.insert(0, "x");
        e->SetText(body);
        return e;
    }

    // Seeded per generator, so a seed named in a failure rebuilds the same tree.
    std::mt19937 random_;
};

}  // namespace

TEST(RoundTrip, WhatTheWriterWritesReadsBackEqual) {
    tolvar::testing::TempDir dir;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        TreeGenerator generator(seed);
        TarnXmlDoc doc;
        // Sizes cycle from 0 to 39 added elements; for example, seed 41 gives a root with one
        // child.
        doc.SetRoot(generator.tree(static_cast<int>(seed % 40)));
        std::string where;

        TarnXmlDoc fromData = readData(saveData(doc));
        ASSERT_TRUE(sameTree(*fromData.Root(), *doc.Root(), &where)) << "ByData, seed " << seed << " " << where;

        // The same file name is reused for every seed, so each save overwrites the previous one.
        std::string path = dir.file("rt.xml");
        doc.SaveDoc(ByFile, path);
        TarnXmlDoc fromFile;
        fromFile.ReadDoc(path, ByFile);
        ASSERT_TRUE(sameTree(*fromFile.Root(), *doc.Root(), &where)) << "ByFile, seed " << seed << " " << where;

        // The third route parses the root's rendered value() into a fresh element through
        // SetValue.
        auto copy = TarnXmlElement::Create();
        copy->SetValue(doc.Root()->value());
        ASSERT_TRUE(sameTree(*copy, *doc.Root(), &where)) << "value, seed " << seed << " " << where;
    }
}
