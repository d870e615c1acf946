/*
 * Tests how source templates are filled and read. FillSourceTemplate replaces placeholders from a
 * SourceAnswers. GenerateSource reads the template from the folder it is given and converts its
 * text by page language. writePageFile converts an edited page back to its stored form on save.
 */
#include <gtest/gtest.h>

#include "console/core/source_generation.h"
#include "platform/numbered_error.h"
#include "tests/support/temp_dir.h"

namespace tolvar::console {
namespace {

TEST(FillSourceTemplate, FillsEveryPlaceholderEverywhere) {
    struct Case {
        const char* text;
        SourceAnswers answers;
        const char* expected;
    };
    // From the first case: the number 7 becomes TOLVARAPP0007, zero-padded to four digits, and
    // true becomes ", 1". The times 3 and 10 become 180000 and 600000, each multiplied by 60000.
    // The 12345 case shows a longer number is kept whole.
    const Case cases[] = {
        {"Alive \"{APP_NAME}\"{ACTION}{UNSTABLE_TIME}{REBOOT_TIME}", {7, true, 3, 10},
         "Alive \"TOLVARAPP0007\", 1, 180000, 600000"},
        // The delay is filled in even without a restart.
        {"{ACTION}{REBOOT_TIME}", {1, false, 1, 60}, ", 0, 3600000"},
        {"{APP_NAME} and again {APP_NAME}", {12345, false, 1, 1}, "TOLVARAPP12345 and again TOLVARAPP12345"},
        {"no placeholder here\r\n", {1, true, 5, 5}, "no placeholder here\r\n"},
        // Case-sensitive, and a value is not searched again for placeholders.
        {"{app_name}{APP_NAME", {1, false, 1, 1}, "{app_name}{APP_NAME"},
    };
    // The template text is streamed with a failure so the failing case is named.
    for (const Case& c : cases) EXPECT_EQ(FillSourceTemplate(c.text, c.answers), c.expected) << c.text;
}

TEST(GenerateSource, ReadsTheTemplateBesideTheConsoleInTheAnsiCodePage) {
    testing::TempDir dir;
    const std::string appPath = dir.path().string() + "/";
    // "' 監視" in code page 932, then the identifier.
    testing::writeBytes(appPath + kSourceTemplateFileName, "' \x8a\xc4\x8e\x8b\r\nX \"{APP_NAME}\"{ACTION}\r\n");
    // The expected result is the same text in UTF-8, with the CR LF line ends kept.
    EXPECT_EQ(GenerateSource(appPath, {1, true, 1, 1}), "' 監視\r\nX \"TOLVARAPP0001\", 1\r\n");

    std::filesystem::remove(appPath + kSourceTemplateFileName);
    // Once the template is gone, GenerateSource raises NumberedError and does not return empty
    // text.
    EXPECT_THROW(GenerateSource(appPath, {1, true, 1, 1}), NumberedError);
}

TEST(GenerateSource, APhpSourceIsReadAndSavedAsUtf8WithLf) {
    testing::TempDir dir;
    const std::string appPath = dir.path().string() + "/";
    testing::writeBytes(appPath + "SrcTemplate.php", "<?php // 監視\nalive(\"{APP_NAME}\"{ACTION}{UNSTABLE_TIME});\n");
    // The PHP answer makes GenerateSource read SrcTemplate.php, whose UTF-8 text and LF line ends
    // come back unchanged apart from the placeholders.
    const SourceAnswers answers{2, false, 3, 1, PageLanguage::Php};
    const std::string source = GenerateSource(appPath, answers);
    EXPECT_EQ(source, "<?php // 監視\nalive(\"TOLVARAPP0002\", 0, 180000);\n");

    // The editor hands its text back with CR LF.
    writePageFile(dir.file("saved.php"), "<?php // 監視\r\nx();\r\n", PageLanguage::Php);
    EXPECT_EQ(testing::readBytes(dir.file("saved.php")), "<?php // 監視\nx();\n");
    writePageFile(dir.file("saved.asp"), "' 監視\r\n", PageLanguage::Asp);
    // An ASP page is saved back in the code page with CR LF kept, the reverse of the read in the
    // previous test.
    EXPECT_EQ(testing::readBytes(dir.file("saved.asp")), "' \x8a\xc4\x8e\x8b\r\n");
}

}  // namespace
}  // namespace tolvar::console
