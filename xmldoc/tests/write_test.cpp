/*
 * Checks what SaveDoc writes. File output puts each tag on a CR LF line, and data output is one
 * compact string with escaped attribute values. Replacing an attribute keeps its place, UTF-8 text
 * comes out in code page 932, and failed saves leave the old file whole. Failures also leave no
 * temporary file, and a new document has default attributes, path and data type. Errors are read
 * as "number source: description" through errorOf.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "xmldoc/tests/xml_test_support.h"

using namespace tolvar::xml;
using namespace tolvar::xml::testing;
using tolvar::testing::readBytes;
using tolvar::testing::TempDir;

namespace {

// a x="1" with the text t, holding one child b.
TarnXmlDoc sampleDocument() {
    TarnXmlDoc doc;
    auto a = doc.CreateElement("a");
    // A number given as a value is written as its text, "1".
    a->SetAttribute("x", 1);
    a->SetText("t");
    a->AppendChild(doc.CreateElement("b"));
    doc.SetRoot(a);
    return doc;
}

}  // namespace

TEST(SaveDoc, FileLinesEndInCrLfWithAttributeTextAsWritten) {
    TempDir dir;
    auto doc = sampleDocument();
    std::string path = dir.file("out.xml");
    doc.SaveDoc(ByFile, path);
    // File form: the declaration, each start tag with its text, and each end tag on CR LF lines,
    // with attributes as name = "value" and a space before ">".
    EXPECT_EQ(readBytes(path), "<?xml version=\"1.0\"?>\r\n<a x = \"1\" >t\r\n<b>\r\n</b>\r\n</a>\r\n");
    // Saving to a path records that path as FilePath.
    EXPECT_EQ(doc.FilePath(), path);

    doc.Root()->SetAttribute("y", "<&>\"'");
    doc.Root()->SetText("line1\r\nline2 & more");
    doc.SetAttribute("Encoding", "Shift_JIS");
    // The data form has no breaks between tags, and the document's "Encoding" attribute appears as
    // encoding= in the declaration. All five special characters are escaped in attribute values;
    // in the text, & is escaped while CR LF stays raw.
    EXPECT_EQ(saveData(doc),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
              "<a x = \"1\"  y = \"&lt;&amp;&gt;&quot;&apos;\" >line1\r\nline2 &amp; more<b></b></a>");
    // Saving by data switches the document's DataType to ByData.
    EXPECT_EQ(doc.DataType(), ByData);
}

TEST(SaveDoc, ReplacingAValueKeepsItsPlaceAndANewNameGoesLast) {
    auto doc = readData("<a p=\"1\" q=\"2\" r=\"3\"/>");
    doc.Root()->SetAttribute("p", "9");
    doc.Root()->RemoveAttribute("q");
    doc.Root()->SetAttribute("q", "8");
    // p keeps its first place with its new value, while q, removed and then set again, comes after
    // r. value() separates attributes with two spaces.
    EXPECT_EQ(doc.Root()->value(), "<a p = \"9\"  r = \"3\"  q = \"8\" ></a>");
}

TEST(SaveDoc, OtherDataTypesReturnTheTextLikeByData) {
    auto doc = sampleDocument();
    std::string text;
    // A data type without a name saves like ByData, and DataType reports 2 afterward.
    doc.SaveDoc(static_cast<DataTypes>(2), text);
    EXPECT_EQ(text, "<?xml version=\"1.0\"?><a x = \"1\" >t<b></b></a>");
    EXPECT_EQ(doc.DataType(), 2);
}

TEST(SaveDoc, WritesCodePage932) {
    TempDir dir;
    TarnXmlDoc doc;
    doc.ReadDoc("<Call Title=\"無応答\">ﾛｸﾞ表</Call>", ByData);
    std::string path = dir.file("sjis.xml");
    doc.SaveDoc(ByFile, path);
    // The UTF-8 name and text come out as code page 932 bytes, in the file layout with CR LF
    // lines.
    EXPECT_EQ(readBytes(path), "<?xml version=\"1.0\"?>\r\n<Call Title = \"\x96\xB3\x89\x9E\x93\x9A\" >\xDB\xB8\xDE\x95\x5C\r\n</Call>\r\n");
}

TEST(SaveDoc, FailuresKeepTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir.file("settings.xml");
    auto doc = sampleDocument();
    std::string target = path;
    doc.SaveDoc(ByFile, target);
    const std::string before = readBytes(path);

    // The emoji has no code in code page 932, so the save fails with number 5.
    doc.Root()->SetText("no code in 932: 😀");
    // A SaveDoc with no path saves to the FilePath recorded by the save above.
    const auto error = errorOf([&] { doc.SaveDoc(ByFile); });
    EXPECT_EQ(error.rfind("5 clxXml->SaveDoc: ", 0), 0u) << error;
    EXPECT_EQ(readBytes(path), before);
    // Only settings.xml remains in the folder: nothing from the failed save is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

    // A large document is converted on a second thread: a character met late
    // there fails the save the same way.
    doc.Root()->SetText("t");
    // 100 000 children make the document large enough for the second-thread conversion.
    for (int i = 0; i < 100000; ++i) doc.Root()->AppendChild(doc.CreateElement(std::string("child")));
    // GetChildren(Length()) is the last child, as children count from 1 here; the bad character is
    // placed there so it is met late in the conversion.
    doc.Root()->GetChildren(doc.Root()->Length())->SetText("no code in 932: 😀");
    EXPECT_EQ(errorOf([&] { doc.SaveDoc(ByFile); }), error);
    EXPECT_EQ(readBytes(path), before);
    // The children are cleared so the remaining failure checks run on the small document.
    doc.Root()->RemoveAllChild();

    doc.Root()->SetText("t");
    ::chmod(dir.path().c_str(), 0500);
    if (::access(dir.path().c_str(), W_OK) != 0) {  // root may write anyway
        // Number 70 is expected when the folder is read-only, and the old file must still be
        // intact.
        EXPECT_EQ(errorOf([&] { doc.SaveDoc(ByFile); }).rfind("70 clxXml->SaveDoc: Permission denied", 0), 0u);
        EXPECT_EQ(readBytes(path), before);
    }
    ::chmod(dir.path().c_str(), 0700);

    std::string missingFolder = dir.file("none/x.xml");
    // A missing folder in the path gives number 76.
    EXPECT_EQ(errorOf([&] { doc.SaveDoc(ByFile, missingFolder); }).rfind("76 clxXml->SaveDoc: Path not found", 0), 0u);
    TarnXmlDoc empty;
    // Saving a document that has no root gives number 91.
    EXPECT_EQ(errorOf([&] { empty.SaveDoc(ByData); }), "91 clxXml->SaveDoc: Object variable or With block variable not set");
}

TEST(Document, AttributesAndElementsOfANewDocument) {
    TarnXmlDoc doc;
    // A new document has version "1.0", no path, the ByFile data type and no root. The checks
    // below show that attribute names ignore case.
    EXPECT_EQ(doc.GetAttribute("VERSION"), "1.0");
    EXPECT_EQ(doc.FilePath(), "");
    EXPECT_EQ(doc.DataType(), ByFile);
    EXPECT_EQ(doc.Root(), nullptr);
    doc.SetAttribute("Standalone", "yes");
    doc.SetAttribute("VERSION", "1.1");
    EXPECT_EQ(doc.GetAttribute("standalone"), "yes");
    doc.RemoveAttribute("STANDALONE");
    doc.RemoveAttribute("absent");
    EXPECT_EQ(doc.GetAttribute("standalone"), "");
    // A number becomes the element name "12". The declaration shows the replaced version, and the
    // removed standalone is gone.
    doc.SetRoot(doc.CreateElement(12));
    EXPECT_EQ(saveData(doc), "<?xml version=\"1.1\"?><12></12>");
    // An empty element name is refused with number 216.
    EXPECT_EQ(errorOf([&] { doc.CreateElement(""); }), "216 clsXml : Wrong char used. ");
    doc.SetFilePath(3);
    EXPECT_EQ(doc.FilePath(), "3");
    EXPECT_EQ(TarnXmlDoc::Version(), "1.0.2");
}
