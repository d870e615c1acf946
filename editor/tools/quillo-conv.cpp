// quillo-conv: reads a text file in Shift-JIS, JIS or EUC the way the editor
// does and writes it again with the editor's save options.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/conv_options.h"
#include "editor/core/edit_document.h"
#include "editor/core/file_codec.h"
#include "editor/core/document_files.h"
#include "editor/core/lead_byte_table.h"
#include "platform/program_version.h"

namespace {

// Maps a file error code to the message printed for it; any other code prints just "error".
std::string describe(std::uint32_t code) {
    using namespace tolvar::quillo::file_error;
    switch (code) {
    case kFileNotFound: return "no such file, or not a readable file";
    case kOutOfMemory: return "out of memory";
    case kReadError: return "the file failed while being read";
    case kCannotCreate: return "the file cannot be created";
    case kWriteIncomplete: return "not every byte could be written";
    case kUnmappableChar: return "a character has no code in the code written (--replace writes \xE3\x80\x93 for it)";
    default: return "error";
    }
}

// Prints one line to stderr with the path, then either the save's own reason when it gave one or
// the message for the code, then the code as eight hex digits. The return value 1 is the exit
// status for a failed read or write.
int fail(const char* doing, const std::string& path, std::uint32_t code, const std::string& why) {
    char number[16];
    std::snprintf(number, sizeof number, "%08X", code);
    std::cerr << "quillo-conv: cannot " << doing << " " << path << ": " << (why.empty() ? describe(code) : why)
              << " (" << number << ")\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version requests are answered before the options are parsed, with exit status 0.
    // The argument range skips the program name, and it stays empty when argc is 0.
    if (tolvar::answeredHelpOrVersion({argv + (argc > 0 ? 1 : argc), argv + argc}, "quillo-conv", tolvar::quillo::kConvUsage,
                                      std::cout))
        return 0;
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : argc), argv + argc);
    const tolvar::quillo::ConvParse parsed = tolvar::quillo::parseConvOptions(args);
    // A parse error prints the usage text and exits with status 2.
    if (!parsed.error.empty()) {
        std::cerr << "quillo-conv: " << parsed.error << "\n" << tolvar::quillo::kConvUsage;
        return 2;
    }
    const tolvar::quillo::ConvOptions& o = parsed.options;

    tolvar::quillo::EditorSettings settings = o.settings;
    // The lead-byte table follows the code page of the configured font character set, and the
    // document reads and writes through it.
    const tolvar::quillo::LeadByteTable leadBytes(tolvar::quillo::codePageForCharset(settings.fontCharset));
    tolvar::quillo::EditDocument doc(settings, leadBytes);

    if (std::uint32_t error = tolvar::quillo::loadDocument(doc, o.in, settings.kanjiRead)) return fail("read", o.in, error, {});
    // When detection is asked for, prints the code the file was read as.
    if (o.detect) std::printf("%d\n", doc.readCode());
    // Flushes that line before saving, so it is written out before any error message from the
    // save.
    std::fflush(stdout);
    std::string why;
    // saveDocument may fill why with its own reason, which fail then prints in place of the code's
    // message.
    if (std::uint32_t error = tolvar::quillo::saveDocument(doc, o.out, settings, &why)) return fail("write", o.out, error, why);
    return 0;
}
