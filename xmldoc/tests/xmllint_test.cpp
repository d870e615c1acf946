/*
 * Saves several documents to files and runs xmllint --noout on each. An exit status of 0 means
 * libxml2 found the file well-formed. The test fails outright when xmllint cannot be run.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"
#include "xmldoc/tests/xml_test_support.h"

using namespace tolvar::xml;
using namespace tolvar::xml::testing;

// libxml2 finds what the writer writes well-formed.
TEST(Xmllint, SavedFilesAreWellFormed) {
    ASSERT_EQ(std::system("xmllint --version >/dev/null 2>&1"), 0) << "xmllint is missing (libxml2-utils)";
    tolvar::testing::TempDir dir;
    std::string many = "<m";
    // Two hundred distinct attributes on one self-closed element.
    for (int i = 0; i < 200; ++i) many += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    many += "/>";
    const std::vector<std::string> documents = {
        "<a x=\"&lt;&amp;&gt;&quot;&apos;\">&lt;text&gt; &amp; 'q' \"d\"</a>",
        "<a>line1\r\nline2\r\n<b>x\r\n</b>\r\ntail</a>",
        "<a><empty/><empty></empty><e2 k=\"\"/></a>",
        many,
    };
    int n = 0;
    for (const auto& xml : documents) {
        TarnXmlDoc doc = readData(xml);
        std::string path = dir.file("lint" + std::to_string(n++) + ".xml");
        doc.SaveDoc(ByFile, path);
        // The single quotes keep the shell from splitting or expanding the path.
        const std::string command = "xmllint --noout '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << xml;
    }
}
