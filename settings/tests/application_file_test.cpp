// One application read from the file's text alone answers as the whole document does.
#include "settings/application_file.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/numbered_error.h"
#include "settings/settings_values.h"
#include "tests/support/temp_dir.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::settings {
namespace {

using Answer = std::variant<std::monostate, ApplicationSettings, long>;  // none, the application, an error number

// Reads the file as a whole document and scans the Applications list for the Id. A NumberedError
// from reading, from a missing list or from a bad Id becomes its number.
Answer wholeDocument(const std::string& path, std::int32_t id) {
    try {
        tolvar::xml::TarnXmlDoc document;
        document.ReadDoc(path, tolvar::xml::ByFile);
        // applicationId throws on an Id that is no number, so a bad Id before the one sought ends
        // the scan with that error.
        for (const auto& application : requireChild(document.Root(), "Applications")->children())
            if (applicationId(application) == id) return ReadApplication(application);
        return std::monostate{};
    } catch (const NumberedError& error) {
        return error.number();
    }
}

// Gives the same three kinds of answer from ReadApplicationOfFile, so the two compare with ==.
Answer alone(const std::string& path, std::int32_t id) {
    try {
        const auto app = ReadApplicationOfFile(path, id);
        return app ? Answer(*app) : Answer(std::monostate{});
    } catch (const NumberedError& error) {
        return error.number();
    }
}

// Replaces the first occurrence. When what is missing the test fails, but the text comes back
// unchanged so the other cases still run.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    const auto at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

TEST(ApplicationOfFile, ReadAloneItIsTheApplicationTheWholeDocumentGives) {
    const std::string written = tolvar::testing::readBytes(std::string(SETTINGS_TEST_DATA) + "/console_written.SYSTEM201");
    std::string oneLine = written;
    // With line ends removed, the whole document sits on one line.
    std::erase(oneLine, '\n');
    std::erase(oneLine, '\r');
    struct Case {
        const char* what;
        std::string text;
        bool alone;  // application 2 is found without the whole document
    };
    // Where alone is false, FindApplicationText finds no text for Id 2, and ReadApplicationOfFile
    // must still answer as the whole document does.
    const Case cases[] = {
        {"as the console writes it", written, true},
        {"all on one line", oneLine, true},
        {"an element of the same Id before the list",
         replaced(written, "<Applications ", "<Application Id=\"2\"><Basic/></Application>\r\n<Applications "), true},
        {"an end tag that closes nothing inside", replaced(written, "<Application Id = \"2\" >", "<Application Id = \"2\" ></Basic>"),
         true},
        {"an Id to decode", replaced(written, "<Application Id = \"2\" >", "<Application Id = \"&#50;\" >"), false},
        {"an Id that is no number before", replaced(written, "<Application Id = \"1\" >", "<Application Id = \"x\" >"), false},
        {"a second list after the first",
         replaced(written, "</Applications>", "</Applications>\r\n<Applications><Application Id=\"9\"/></Applications>"), true},
        {"the application empty", replaced(written, "<Applications MaxIndex = \"2\" >",
                                           "<Applications MaxIndex = \"2\" ><Application Id=\"2\" />"), true},
    };
    tolvar::testing::TempDir dir;
    const std::string path = dir.file("SYSTEM201");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file.
        tolvar::testing::writeBytes(path, c.text);
        EXPECT_EQ(FindApplicationText(c.text, 2).has_value(), c.alone);
        // Each Id must give the same application, absence or error number either way.
        for (std::int32_t id : {0, 1, 2, 9}) EXPECT_EQ(alone(path, id), wholeDocument(path, id)) << "Id " << id;
    }
}

TEST(ApplicationOfFile, AFileThatCannotBeReadSaysWhyAsTheDocumentDoes) {
    tolvar::testing::TempDir dir;
    // A missing file and a folder must give the same answer both ways, error numbers included.
    EXPECT_EQ(alone(dir.file("missing"), 1), wholeDocument(dir.file("missing"), 1));
    EXPECT_EQ(alone(dir.path().string(), 1), wholeDocument(dir.path().string(), 1)) << "a folder";
}

}  // namespace
}  // namespace tolvar::settings
