#include "console/core/source_generation.h"

#include "console/core/clsProCommFun.h"
#include "console/core/placeholders.h"
#include "platform/ansi_text.h"

namespace tolvar::console {

namespace {

std::string milliseconds(int minutes) { return ", " + std::to_string(static_cast<std::int64_t>(minutes) * 60000); }

}  // namespace

std::string FillSourceTemplate(std::string text, const SourceAnswers& answers) {
    fillPlaceholder(text, "{APP_NAME}", clsProCommFun::GetNotifyId(answers.appId));
    fillPlaceholder(text, "{ACTION}", answers.restart ? ", 1" : ", 0");
    fillPlaceholder(text, "{UNSTABLE_TIME}", milliseconds(answers.unstableMinutes));
    fillPlaceholder(text, "{REBOOT_TIME}", milliseconds(answers.restartMinutes));
    return text;
}

std::string GenerateSource(const std::string& appPath, const SourceAnswers& answers) {
    return FillSourceTemplate(readAnsiFile(appPath + kSourceTemplateFileName), answers);
}

}  // namespace tolvar::console
