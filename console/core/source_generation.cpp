/*
 * Reads and writes page files by language and builds an application's monitoring source.
 * GenerateSource reads the template of the answers' language from the console folder and hands it
 * to FillSourceTemplate, which replaces the four placeholders. PHP pages are read as raw bytes and
 * written atomically with CR LF pairs collapsed to LF. ASP pages go through the ANSI text helpers
 * in both directions.
 */
#include "console/core/source_generation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "console/core/clsProCommFun.h"
#include "console/core/placeholders.h"
#include "platform/ansi_text.h"
#include "platform/atomic_file.h"
#include "platform/file_error.h"
#include "platform/unique_fd.h"

namespace tolvar::console {

namespace {

constexpr const char* kSource = "SourceGeneration";

// The minutes are widened to 64 bits before multiplying, so large values do not overflow int; 3
// minutes gives ", 180000".
std::string milliseconds(int minutes) { return ", " + std::to_string(static_cast<std::int64_t>(minutes) * 60000); }

std::string readUtf8File(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError(path, errno, kSource);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // An interrupted read is retried; a read of zero bytes is end of file and returns
        // everything gathered so far.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throwFileError(path, errno, kSource);
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string withLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is dropped, and a lone CR stays: "a\r\nb\rc" becomes
        // "a\nb\rc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

const char* pageExtension(PageLanguage language) { return language == PageLanguage::Php ? ".php" : ".asp"; }

std::string sourceTemplateFileName(PageLanguage language) { return std::string("SrcTemplate") + pageExtension(language); }

std::string readPageFile(const std::string& path, PageLanguage language) {
    return language == PageLanguage::Php ? readUtf8File(path) : readAnsiFile(path);
}

void writePageFile(const std::string& path, std::string_view text, PageLanguage language) {
    // PHP text is normalised here, so callers may pass CR LF text for either language.
    if (language == PageLanguage::Php) return replaceFileAtomically(path, withLfLineEnds(text));
    writeAnsiText(path, text);
}

std::string FillSourceTemplate(std::string text, const SourceAnswers& answers) {
    fillPlaceholder(text, "{APP_NAME}", clsProCommFun::GetNotifyId(answers.appId));
    // The action is written with its leading comma, as the time placeholders are.
    fillPlaceholder(text, "{ACTION}", answers.restart ? ", 1" : ", 0");
    fillPlaceholder(text, "{UNSTABLE_TIME}", milliseconds(answers.unstableMinutes));
    fillPlaceholder(text, "{REBOOT_TIME}", milliseconds(answers.restartMinutes));
    return text;
}

std::string GenerateSource(const std::string& appPath, const SourceAnswers& answers) {
    return FillSourceTemplate(readPageFile(appPath + sourceTemplateFileName(answers.language), answers.language),
                              answers);
}

}  // namespace tolvar::console
