#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "xmldoc/tests/xml_test_support.h"

using namespace tolvar::xml;
using namespace tolvar::xml::testing;
using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;

namespace {

// Reads the lines as a file (CR LF after each) and returns the root.
ElementRef readLines(TempDir& dir, const std::string& lines, TarnXmlDoc& doc) {
    const auto path = dir.file("doc.xml");
    writeBytes(path, lines);
    doc.ReadDoc(path, ByFile);
    return doc.Root();
}

}  // namespace

TEST(ReadDoc, TextCollectsAcrossLinesAndAroundChildren) {
    TempDir dir;
    TarnXmlDoc doc;
    EXPECT_EQ(readLines(dir, "<a>x</a>\r\n", doc)->Text(), "x");
    EXPECT_EQ(readLines(dir, "<a>x\r\ny\r\n</a>\r\n", doc)->Text(), "x\r\ny");
    auto root = readLines(dir, "<a>p<b/>q</a>\r\n", doc);
    EXPECT_EQ(root->Text(), "pq");
    ASSERT_EQ(root->Length(), 1);
    EXPECT_EQ(root->GetChildren(1)->TagName, "b");
    // Indentation is text of the element that holds the line.
    EXPECT_EQ(readLines(dir, "<a>\r\n  <b>t</b>\r\n</a>\r\n", doc)->Text(), "  ");
    // A tag split over two lines is text in a file; so is a line whose first
    // ">" comes before its first "<", and the root stays open.
    EXPECT_EQ(readLines(dir, "<a>x <b\r\nc=1></a>\r\n", doc)->Text(), "x <b\r\nc=1></a>");
    // Only a text-only remainder is joined with CR LF.
    EXPECT_EQ(readLines(dir, "<a>x\r\ny</a>\r\n", doc)->Text(), "xy");
    EXPECT_EQ(readLines(dir, "<a>x > y <b>\r\n</a>\r\n", doc)->Text(), "x > y <b>");
    // References decode once, whether the text comes whole before its end
    // tag or in pieces.
    EXPECT_EQ(readLines(dir, "<a><b>&amp;lt;&gt;</b></a>\r\n", doc)->GetChildren(1)->Text(), "&lt;>");
    EXPECT_EQ(readLines(dir, "<a>&amp;lt;\r\n&gt;</a>\r\n", doc)->Text(), "&lt;>");
}

TEST(ReadDoc, EndTagsThatCloseNothingAreIgnored) {
    auto doc = readData("<a><b>1</c>2</b>3</a>");
    EXPECT_EQ(doc.Root()->TagName, "a");
    EXPECT_EQ(doc.Root()->Text(), "3");
    EXPECT_EQ(doc.Root()->GetChildren("b")->Text(), "12");
    // The hidden container is never closed by an end tag with an empty name.
    EXPECT_EQ(readData("</><a>t</a></>").Root()->Text(), "t");
}

TEST(ReadDoc, UnclosedElementsStandAsTheyAreWithTextUndecoded) {
    auto doc = readData("<a>&amp;<b>&lt;</b><c>&gt;");
    EXPECT_EQ(doc.Root()->Text(), "&amp;");
    EXPECT_EQ(doc.Root()->GetChildren("b")->Text(), "<");
    EXPECT_EQ(doc.Root()->GetChildren("c")->Text(), "&gt;");
}

TEST(ReadDoc, AttributesAreDecodedDeclarationValuesAreNot) {
    auto doc = readData("<?xml version=\"1.0\" encoding=\"&amp;\"?><a x=\"&lt;&quot;\" y=z/>");
    EXPECT_EQ(doc.GetAttribute("ENCODING"), "&amp;");
    EXPECT_EQ(doc.Root()->GetAttribute("x"), "<\"");
    EXPECT_EQ(doc.Root()->GetAttribute("y"), "z") << "the closing slash is not part of the value";
}

TEST(ReadDoc, ByDataKeepsLineBreaksAsText) {
    auto doc = readData("<a>x\r\n<b c=\"1\">y</b>\r\n</a>");
    EXPECT_EQ(doc.Root()->Text(), "x\r\n\r\n");
    EXPECT_EQ(doc.Root()->GetChildren(1)->GetAttribute("c"), "1");
}

TEST(ReadDoc, DeclarationAttributesAccumulateAcrossReads) {
    TarnXmlDoc doc;
    doc.ReadDoc("<?xml version=\"2\" Encoding=\"x\"?><a/>", ByData);
    doc.ReadDoc("<b/>", ByData);
    EXPECT_EQ(doc.GetAttribute("version"), "2");
    EXPECT_EQ(doc.GetAttribute("encoding"), "x");
    EXPECT_EQ(doc.Root()->TagName, "b");
    EXPECT_EQ(saveData(doc), "<?xml version=\"2\" encoding=\"x\"?><b></b>");
}

TEST(ReadDoc, FailuresCarryNumberSourceAndDescription) {
    TempDir dir;
    const auto missing = dir.file("none.xml");
    const auto path = dir.file("doc.xml");
    struct Case {
        std::string content;  // written to path unless empty
        std::string src;
        int type;
        std::string error;
    };
    // A file that cannot be reached for root either: it is there, not missing.
    const auto loop = dir.file("loop.xml");
    std::filesystem::create_symlink(loop, loop);
    const std::vector<Case> cases = {
        {"", missing, ByFile, "9999 ReadDoc: File Error. " + missing + "is not exist."},
        {"", dir.path().string(), ByFile, "9999 ReadDoc: File Error. " + dir.path().string() + "is not exist."},
        {"", missing + "/doc.xml", ByFile, "9999 ReadDoc: File Error. " + missing + "/doc.xml" + "is not exist."},
        {"", loop, ByFile, "9999 ReadDoc: File Error. " + loop + " cannot be read: Too many levels of symbolic links"},
        {"<a/>", "<a/>", 2, "9999 ReadDoc: Invalid DataType Value of 2"},
        {"<a/>", "<a/>", -1, "9999 ReadDoc: Invalid DataType Value of -1"},
        {"<a/><b/>\r\n", path, ByFile, "9999 ReadDoc: Wrong format of file " + path},
        {"\r\n", path, ByFile, "9999 ReadDoc: Wrong format of file " + path},
        {"<?xml version=\"1.0\"?>\r\ntext\r\n", path, ByFile, "9999 ReadDoc: Wrong format of file " + path},
        {"", "", ByData, "9999 ReadDoc: Wrong format of file " + path},
        {"", "<a/><b/>", ByData, "9999 ReadDoc: Wrong format of file " + path},
    };
    for (const auto& c : cases) {
        if (!c.content.empty()) writeBytes(path, c.content);
        TarnXmlDoc doc;
        doc.SetFilePath(path);
        EXPECT_EQ(errorOf([&] { doc.ReadDoc(c.src, static_cast<DataTypes>(c.type)); }), c.error) << c.src;
        EXPECT_EQ(doc.DataType(), c.type) << "the mode is kept even when the read fails";
        EXPECT_EQ(doc.Root(), nullptr);
    }
    // A large file is parsed while it is converted: its error is the same.
    for (const int lines : {0, 300000}) {
        std::string content = "<a>\r\n";
        for (int i = 0; i < lines; ++i) content += "<b>text</b>\r\n";
        const std::size_t offset = content.size() + 3;
        content += "<c>\x80</c>\r\n</a>\r\n";
        writeBytes(path, content);
        TarnXmlDoc doc;
        EXPECT_EQ(errorOf([&] { doc.ReadDoc(path, ByFile); }),
                  "9999 ReadDoc: Invalid code page 932 byte 0x80 at offset " + std::to_string(offset) + " of " + path);
        EXPECT_EQ(doc.Root(), nullptr);
    }
}

namespace {

// What reading path reports to an account other than root, which reads
// everything: the test itself when it is no root, else a child that is nobody.
std::string errorForAnOrdinaryAccount(const std::string& path) {
    const auto read = [&] {
        TarnXmlDoc doc;
        return errorOf([&] { doc.ReadDoc(path, ByFile); });
    };
    if (::geteuid() != 0) return read();
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        const std::string text = read();
        ::_exit(::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 91);
    }
    ::close(ends[1]);
    std::string text;
    char piece[512];
    for (ssize_t n; (n = ::read(ends[0], piece, sizeof piece)) > 0;) text.append(piece, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return text;
}

}  // namespace

// A file there but closed to the reader names the cause, not a missing file.
TEST(ReadDoc, UnreadableFileSaysWhyInsteadOfMissing) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string closedFolder = dir.file("closed");
    const std::string hidden = closedFolder + "/SYSTEM201";
    const std::string locked = dir.file("locked.xml");
    std::filesystem::create_directory(closedFolder);
    writeBytes(hidden, "<a/>\r\n");
    writeBytes(locked, "<a/>\r\n");
    ::chmod(locked.c_str(), 0);
    ::chmod(closedFolder.c_str(), 0);
    for (const std::string& path : {hidden, locked}) {
        EXPECT_EQ(errorForAnOrdinaryAccount(path),
                  "9999 ReadDoc: File Error. " + path + " cannot be read: Permission denied");
    }
    EXPECT_EQ(errorForAnOrdinaryAccount(dir.file("none.xml")),
              "9999 ReadDoc: File Error. " + dir.file("none.xml") + "is not exist.");
    ::chmod(closedFolder.c_str(), 0700);
}

TEST(ReadDoc, EmptyFileChangesNothingAndFailedReadKeepsTheRoot) {
    TempDir dir;
    TarnXmlDoc doc;
    doc.ReadDoc("<keep/>", ByData);
    const auto path = dir.file("empty.xml");
    writeBytes(path, "");
    doc.ReadDoc(path, ByFile);
    EXPECT_EQ(doc.Root()->TagName, "keep");
    EXPECT_EQ(doc.FilePath(), path);
    EXPECT_NE(errorOf([&] { doc.ReadDoc("<?xml a=\"1\"?><x/><y/>", ByData); }), "");
    EXPECT_EQ(doc.Root()->TagName, "keep");
    EXPECT_EQ(doc.GetAttribute("a"), "1") << "declaration attributes are stored while parsing";
}

TEST(ReadDoc, FileInCodePage932) {
    TempDir dir;
    TarnXmlDoc doc;
    auto root = readLines(dir, "<Call Title=\"\x96\xB3\x89\x9E\x93\x9A\">\xDB\xB8\xDE\x95\x5C</Call>\r\n", doc);
    EXPECT_EQ(root->GetAttribute("Title"), "無応答");
    EXPECT_EQ(root->Text(), "ﾛｸﾞ表");
}
