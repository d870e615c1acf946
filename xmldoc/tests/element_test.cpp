/*
 * Tests TarnXmlElement on trees read through readData and on elements made with Create. It covers
 * finding, replacing and removing children by position or by name, reading attributes and sharing
 * their map, the DicData document that is made on first read, the value() text and the deep copy
 * made by SetValue, and how pieces of a read tree live on after their document is destroyed.
 * Positions start at 1, and a string of digits stands for a position, not for a name.
 */
#include <gtest/gtest.h>

#include "xmldoc/tests/xml_test_support.h"

using namespace tolvar::xml;
using namespace tolvar::xml::testing;

namespace {
// The children at positions 1 to 4 are: Basic n=1, Other, Basic n=2, and an element whose tag name
// is 7.
const char* kApps = "<Applications><Basic n=\"1\"/><Other/><Basic n=\"2\"/><7/></Applications>";
}

TEST(Element, ChildrenByPositionOrName) {
    auto root = readData(kApps).Root();
    EXPECT_EQ(root->GetChildren("Basic")->GetAttribute("n"), "1");
    EXPECT_EQ(root->GetChildren(2)->TagName, "Other");
    EXPECT_EQ(root->GetChildren("3")->GetAttribute("n"), "2") << "digits are a position";
    // The spaces around the digits are ignored, so " 4 " still means position 4.
    EXPECT_EQ(root->GetChildren(" 4 ")->TagName, "7");
    // "7" is read as position 7, which is past Length() 4, so the child whose tag name is 7 cannot
    // be found by that name.
    EXPECT_EQ(root->GetChildren("7"), nullptr) << "a name of digits cannot be looked up";
    for (const ChildIndex& absent : {ChildIndex(0), ChildIndex(5), ChildIndex(-1), ChildIndex("Missing")})
        EXPECT_EQ(root->GetChildren(absent), nullptr);
    EXPECT_TRUE(root->Exists(root->Length()));
    EXPECT_TRUE(root->Exists("Other"));
    EXPECT_FALSE(root->Exists(0));
    EXPECT_FALSE(TarnXmlElement::Create()->Exists(1));
}

TEST(Element, SetChildrenReplacesInPlace) {
    auto root = readData(kApps).Root();
    auto fresh = TarnXmlElement::Create();
    fresh->TagName = "New";
    EXPECT_EQ(root->SetChildren("Basic", fresh), fresh);
    EXPECT_EQ(root->GetChildren(1), fresh);
    // Only the first Basic, at position 1, was replaced, so a lookup by name now finds the second
    // one.
    EXPECT_EQ(root->GetChildren("Basic")->GetAttribute("n"), "2");
    // A position past the end adds nothing, since Length() stays 4, but the call still returns an
    // element with an empty tag name.
    EXPECT_EQ(root->SetChildren(9, TarnXmlElement::Create())->TagName, "");
    EXPECT_EQ(root->Length(), 4);
}

TEST(Element, RemoveChildByPositionOrIdentity) {
    auto root = readData(kApps).Root();
    auto other = root->RemoveChild(2);
    EXPECT_EQ(other->TagName, "Other");
    EXPECT_EQ(other->Parent(), root) << "the removed element keeps its parent";
    EXPECT_EQ(root->Length(), 3);
    auto target = TarnXmlElement::Create();
    target->AppendChild(other);
    EXPECT_EQ(other->Parent(), target);

    // An element that is not a child is not found: the result is null and nothing changes.
    EXPECT_EQ(root->RemoveChild(TarnXmlElement::Create()), nullptr);
    EXPECT_EQ(root->Length(), 3);
    auto last = root->GetChildren(3);
    EXPECT_EQ(root->RemoveChild(last), last);
    EXPECT_EQ(root->RemoveChild("1")->GetAttribute("n"), "1");

    // After the three removals above, only Basic n=2 is left, so Length() is 1; position 0 and
    // position 2 are out of range, and a name that is not digits gives error 13.
    EXPECT_EQ(errorOf([&] { root->RemoveChild(0); }), "9 TarnXml.TarnXmlElement: Subscript out of range");
    EXPECT_EQ(errorOf([&] { root->RemoveChild(2); }), "9 TarnXml.TarnXmlElement: Subscript out of range");
    EXPECT_EQ(errorOf([&] { root->RemoveChild("Basic"); }), "13 TarnXml.TarnXmlElement: Type mismatch");
    root->RemoveAllChild();
    EXPECT_EQ(root->Length(), 0);
    EXPECT_EQ(root->GetChildren(1), nullptr);
}

TEST(Element, AttributesCompareExactlyAndShareTheirMap) {
    auto e = TarnXmlElement::Create();
    // Name lookups are case-sensitive. A stored empty value is returned as it is, not replaced by
    // the default. Numbers and booleans are stored as the texts "3", "0.5" and "True".
    e->SetAttribute("Name", "");
    e->SetAttribute("Count", 3);
    e->SetAttribute("On", true);
    e->SetAttribute("Ratio", 0.5);
    EXPECT_EQ(e->GetAttribute("Name", "default"), "");
    EXPECT_EQ(e->GetAttribute("name", "default"), "default");
    EXPECT_EQ(e->GetAttribute("Absent"), "");
    EXPECT_EQ(e->GetAttribute("Count"), "3");
    EXPECT_EQ(e->GetAttribute("On"), "True");
    EXPECT_EQ(e->GetAttribute("Ratio"), "0.5");
    // Removing a name that is not there is not an error.
    e->RemoveAttribute("absent");

    auto other = TarnXmlElement::Create();
    // The map is shared, not copied, so a change made through one element shows in the other.
    other->SetTagAttributes(e->TagAttributes());
    other->SetAttribute("Shared", "yes");
    EXPECT_EQ(e->GetAttribute("Shared"), "yes");
}

TEST(Element, DicDataIsCreatedOnFirstRead) {
    auto e = TarnXmlElement::Create();
    // The first read creates a document and later reads return that same one; once it is set to
    // null, no new document is created.
    auto doc = e->DicData();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(e->DicData(), doc);
    auto mine = std::make_shared<TarnXmlDoc>();
    e->SetDicData(mine);
    EXPECT_EQ(e->DicData(), mine);
    e->SetDicData(nullptr);
    EXPECT_EQ(e->DicData(), nullptr) << "set to nothing, it stays nothing";
}

TEST(Element, ValueMakesADeepCopy) {
    auto source = readData("<App Id=\"3\" Name=\"a &amp; b\">t&lt;<Basic><Name>x</Name></Basic><Log/></App>").Root();
    const std::string text = source->value();
    // In this form, each attribute is written as name = "value" with a space after it, a space
    // comes before the closing bracket, an empty element gets an end tag, and text and attribute
    // values are encoded again.
    EXPECT_EQ(text, "<App Id = \"3\"  Name = \"a &amp; b\" >t&lt;<Basic><Name>x</Name></Basic><Log></Log></App>");

    auto parent = TarnXmlElement::Create();
    auto copy = TarnXmlElement::Create();
    parent->AppendChild(copy);
    copy->SetAttribute("Old", "1");
    copy->AppendChild(TarnXmlElement::Create());
    // SetValue replaces the old attribute and child but keeps the parent link, and every new child
    // gets copy as its parent.
    copy->SetValue(text);
    EXPECT_EQ(copy->value(), text);
    EXPECT_EQ(copy->Parent(), parent);
    EXPECT_TRUE(sameTree(*copy, *source));
    for (const auto& child : copy->children()) EXPECT_EQ(child->Parent(), copy);
    copy->GetChildren("Basic")->GetChildren("Name")->SetText("changed");
    EXPECT_EQ(source->GetChildren("Basic")->GetChildren("Name")->Text(), "x");
}

TEST(Element, ValueWithSeveralTopLevelElementsTakesTheContainer) {
    auto e = TarnXmlElement::Create();
    // The tag name stays empty, the text outside the elements is joined as "outside", and each
    // top-level element becomes a child.
    e->SetValue("out<a/>side<b></b>");
    EXPECT_EQ(e->TagName, "");
    EXPECT_EQ(e->Text(), "outside");
    ASSERT_EQ(e->Length(), 2);
    EXPECT_EQ(e->GetChildren(2)->TagName, "b");
    EXPECT_EQ(e->GetChildren(2)->Parent(), e);
    e->SetValue("");
    EXPECT_EQ(e->Length(), 0);
}

TEST(Element, PiecesOfAReadTreeOutliveItsDocumentAndKeepGrowing) {
    ElementRef kept;
    std::shared_ptr<AttributeMap> map;
    {
        auto doc = std::make_unique<TarnXmlDoc>();
        doc->ReadDoc(kApps, ByData);
        kept = doc->Root()->GetChildren(1);
        // Position 3 is the second Basic, so the map holds n=2.
        map = doc->Root()->GetChildren(3)->TagAttributes();
    }
    for (int i = 0; i < 100; ++i) {
        kept->AppendChild(TarnXmlElement::Create());
        kept->SetAttribute("a" + std::to_string(i), i);
        map->set("m" + std::to_string(i), "v");
    }
    // The kept element can still take new children and attributes, and the shared map can take new
    // entries, after the tree they came from is gone.
    EXPECT_EQ(kept->Parent(), nullptr) << "the parent went with the document";
    auto holder = TarnXmlElement::Create();
    holder->SetTagAttributes(map);
    kept.reset();
    EXPECT_EQ(holder->GetAttribute("n"), "2");
    EXPECT_EQ(holder->GetAttribute("m99"), "v");
}

// Taking a tree apart follows the order its elements were read in; a tree
// that mixes elements of two reads and made ones is taken apart whole, the
// elements of the second read last, after the first read's memory went.
TEST(Element, MixedTreesComeApartWhole) {
    auto doc = std::make_unique<TarnXmlDoc>(readData("<r><a1>x</a1><gone/></r>"));
    // Removes gone, so that r holds only a1 before the root of the second read is attached to it.
    doc->Root()->RemoveChild(2);
    ElementRef kept;
    {
        TarnXmlDoc other = readData("<b><c/><d>kept</d></b>");
        kept = other.Root()->GetChildren(2);
        doc->Root()->AppendChild(other.Root());
        other.Root()->AppendChild(TarnXmlElement::Create());
        doc->Root()->GetChildren(1)->AppendChild(TarnXmlElement::Create());
    }
    // Destroying the first document takes apart r, a1 and b together with the made children. The
    // element d is held by kept, so it survives with its text and without a parent.
    doc.reset();
    EXPECT_EQ(kept->Parent(), nullptr);
    EXPECT_EQ(kept->Text(), "kept");
}

// A read element keeps its text and attributes in its document's memory
// until they are asked for or changed; then it behaves as one made by hand.
TEST(Element, ReadElementsChangeLikeMadeOnes) {
    // The text on both sides of b is joined and decoded: "t&lt;" and "u" give "t<u".
    auto doc = readData("<a x=\"1\" y=\"&amp;\">t&lt;<b/>u</a>");
    auto root = doc.Root();
    const std::string& text = root->Text();
    EXPECT_EQ(text, "t<u");
    EXPECT_EQ(root->GetAttribute("y"), "&");
    root->SetAttribute("x", "2");
    root->RemoveAttribute("y");
    root->SetAttribute("z", "3");
    // x is kept with a new value, y is gone and z is added, so 2 attributes are left.
    EXPECT_EQ(root->TagAttributes()->size(), 2u);
    root->SetText("new");
    // Replaces the read child b, through its value, with a c element that has attribute k.
    root->GetChildren(1)->SetValue("<c k=\"v\">w</c>");
    EXPECT_EQ(root->value(), "<a x = \"2\"  z = \"3\" >new<c k = \"v\" >w</c></a>");

    root->RemoveAllChild();
    // Nine children made by Create are appended to an element that was read, and each one gets
    // root as its parent.
    for (int i = 0; i < 9; ++i) root->AppendChild(TarnXmlElement::Create());
    EXPECT_EQ(root->Length(), 9);
    EXPECT_EQ(root->GetChildren(9)->Parent(), root);
}
