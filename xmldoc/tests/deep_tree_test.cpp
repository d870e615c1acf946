/*
 * Builds 100 000 nested e elements around a leaf text, then reads it, walks it, saves it to a file
 * and reads that back, turns it into text through value() and copies it, and finally takes both
 * trees apart, so every one of these steps runs at that depth.
 */
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "xmldoc/tests/xml_test_support.h"

using namespace tolvar::xml;
using namespace tolvar::xml::testing;

// Nothing recurses with the depth of the input: reading, writing, value,
// copying and destroying a tree nested 100 000 deep all work.
TEST(DeepTree, HundredThousandLevels) {
    constexpr int kDepth = 100000;
    std::string xml;
    for (int i = 0; i < kDepth; ++i) xml += "<e>";
    xml += "leaf";
    for (int i = 0; i < kDepth; ++i) xml += "</e>";

    auto doc = std::make_unique<TarnXmlDoc>(readData(xml));
    ElementRef deepest = doc->Root();
    for (int i = 1; i < kDepth; ++i) deepest = deepest->GetChildren(1);
    EXPECT_EQ(deepest->Text(), "leaf");
    // Drops the walker's reference, so that only the tree holds the deepest element when the tree
    // is taken apart.
    deepest.reset();

    tolvar::testing::TempDir dir;
    std::string path = dir.file("deep.xml");
    doc->SaveDoc(ByFile, path);
    TarnXmlDoc fromFile;
    fromFile.ReadDoc(path, ByFile);
    EXPECT_TRUE(sameTree(*fromFile.Root(), *doc->Root()));

    const std::string value = doc->Root()->value();
    EXPECT_EQ(value, xml);
    auto copy = TarnXmlElement::Create();
    copy->SetValue(value);
    EXPECT_EQ(copy->value(), xml);

    copy->RemoveAllChild();
    doc.reset();
}
