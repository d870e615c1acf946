#include "console/core/source_generation.h"

#include "console/core/clsProCommFun.h"
#include "platform/ansi_text.h"

namespace tolvar::console {

namespace {

void replaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

std::string milliseconds(int minutes) { return ", " + std::to_string(static_cast<std::int64_t>(minutes) * 60000); }

}  // namespace

std::string FillSourceTemplate(std::string text, const SourceAnswers& answers) {
    replaceAll(text, "{APP_NAME}", clsProCommFun::GetNotifyId(answers.appId));
    replaceAll(text, "{ACTION}", answers.restart ? ", 1" : ", 0");
    replaceAll(text, "{UNSTABLE_TIME}", milliseconds(answers.unstableMinutes));
    replaceAll(text, "{REBOOT_TIME}", milliseconds(answers.restartMinutes));
    return text;
}

std::string GenerateSource(const std::string& appPath, const SourceAnswers& answers) {
    return FillSourceTemplate(readAnsiFile(appPath + kSourceTemplateFileName), answers);
}

}  // namespace tolvar::console
