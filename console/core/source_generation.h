#pragma once
// The monitoring source of one application: the template "SrcTemplate.asp"
// beside the console with its four placeholders filled from the wizard's answers.
#include <cstdint>
#include <string>

namespace tolvar::console {

inline constexpr const char* kSourceTemplateFileName = "SrcTemplate.asp";

struct SourceAnswers {
    std::int32_t appId = 0;
    bool restart = false;      // restart the server after a hang
    int unstableMinutes = 1;   // no answer for this long is a hang
    int restartMinutes = 1;    // delay between the hang and the restart
};

// Replaces, in this order and each everywhere, "{APP_NAME}" by the notify id,
// "{ACTION}" by ", 1" or ", 0", "{UNSTABLE_TIME}" and "{REBOOT_TIME}" by ", "
// and the minutes in milliseconds. Case-sensitive; the restart delay is filled
// in also when no restart is asked for.
std::string FillSourceTemplate(std::string text, const SourceAnswers& answers);

// Reads the template beside the console (appPath ends in "/") and fills it;
// raises the file's error when it cannot be read.
std::string GenerateSource(const std::string& appPath, const SourceAnswers& answers);

}  // namespace tolvar::console
