#pragma once
// The monitoring source of one application: the template "SrcTemplate.asp"
// (or ".php") beside the console with its four placeholders filled from the
// wizard's answers; and the language of the pages the console writes.
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvar::console {

// ASP pages are ANSI text (code page 932, CR LF) as the system keeps them; PHP
// pages are UTF-8 with LF, as PHP and a Linux web server expect them.
enum class PageLanguage { Asp, Php };

// ".asp" or ".php".
const char* pageExtension(PageLanguage language);
// "SrcTemplate.asp" or "SrcTemplate.php".
std::string sourceTemplateFileName(PageLanguage language);
inline constexpr const char* kSourceTemplateFileName = "SrcTemplate.asp";

// The whole page file as UTF-8 text, line ends untouched; raises the file's
// error when it cannot be read.
std::string readPageFile(const std::string& path, PageLanguage language);
// Replaces the file atomically with text in the language's encoding; a PHP
// page gets LF line ends whatever the text holds.
void writePageFile(const std::string& path, std::string_view text, PageLanguage language);

struct SourceAnswers {
    std::int32_t appId = 0;
    bool restart = false;      // restart the server after a hang
    int unstableMinutes = 1;   // no answer for this long is a hang
    int restartMinutes = 1;    // delay between the hang and the restart
    PageLanguage language = PageLanguage::Asp;
};

// Replaces, in this order and each everywhere, "{APP_NAME}" by the notify id,
// "{ACTION}" by ", 1" or ", 0", "{UNSTABLE_TIME}" and "{REBOOT_TIME}" by ", "
// and the minutes in milliseconds. Case-sensitive; the restart delay is filled
// in also when no restart is asked for.
std::string FillSourceTemplate(std::string text, const SourceAnswers& answers);

// Reads the template of the answers' language beside the console (appPath
// ends in "/") and fills it; raises the file's error when it cannot be read.
std::string GenerateSource(const std::string& appPath, const SourceAnswers& answers);

}  // namespace tolvar::console
