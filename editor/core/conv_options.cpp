/*
 * Turns the quillo-conv arguments into a ConvOptions: an argument is either a file name or an
 * option of the form --name or --name=value. Numeric values are range-checked as they are parsed
 * and held in local ints, and they are cast into the EditorSettings enums only after the loop. The
 * first bad option stops parsing and returns a ConvParse whose error holds a sentence naming the
 * option and the value it got. When all the options are good, exactly two file names must remain.
 */
#include "editor/core/conv_options.h"

#include <charconv>
#include <optional>

#include "editor/core/file_codec.h"

namespace tolvar::quillo {

// The ranges stated here are the same ones parseConvOptions checks, so a change to one needs the
// same change in the other.
const char* const kConvUsage =
    "usage: quillo-conv [OPTION...] IN OUT\n"
    "Reads IN in Shift-JIS, JIS or EUC as the editor does and writes it to OUT\n"
    "with the editor's save options.\n"
    "  --kanji-read=N    0 Shift-JIS, 1 JIS, 2 EUC, 3 detect (default 3)\n"
    "  --kanji-write=N   0 Shift-JIS, 1 JIS, 2 EUC, 3 as read (default 3)\n"
    "  --save-crlf=N     0 keep line ends, 1 CR LF, 2 CR, 3 LF (default 0)\n"
    "  --tab-to-space    write tabs as spaces\n"
    "  --tab-space=N     tab width, 1 to 16 (default 8)\n"
    "  --seven-bit=N     JIS: 1 half-width kana as SO/SI, 0 as 8-bit bytes (default 1)\n"
    "  --kanji-in=C      JIS: final character of the kanji-in escape, ! to ~ (default B)\n"
    "  --kanji-out=C     JIS: final character of the kanji-out escape, ! to ~ (default B)\n"
    "  --replace         JIS, EUC: write \xE3\x80\x93 for a character the code cannot hold\n"
    "                    (without it such a character fails the conversion)\n"
    "  --detect          print the code IN was read in (0, 1 or 2)\n"
    "  --help, --version\n"
    "An empty IN removes OUT (a file, not a folder) instead of writing an empty file.\n";

namespace {

// Accepts only text that from_chars consumes completely. For example, "12" gives 12, while "12x",
// "" and a value too large for int give nothing. A leading '-' parses, so range checks must catch
// negatives.
std::optional<int> wholeNumber(std::string_view text) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Wraps a value in double quotes so that error messages show empty or spaced values plainly.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

ConvParse parseConvOptions(const std::vector<std::string_view>& args) {
    ConvParse result;
    ConvOptions& o = result.options;
    // The enum and bool settings are collected as ints here and converted after the loop, so that
    // number() can share one int-typed target for every numeric option.
    int kanjiRead = kAutoDetect, kanjiWrite = kAutoDetect, saveCrLf = 0, sevenBit = 1;
    std::vector<std::string_view> files;
    // Returns a copy of result with the error set; options parsed before the failure stay filled
    // in, and callers should rely only on error.
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };
    bool optionsEnded = false;
    for (const std::string_view a : args) {
        // A lone "-" or any argument without a leading '-' counts as a file name, and so does
        // every argument after "--".
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // Splits at the first '=' only. "--tab-space=" gives a present but empty value, which is
        // rejected with ', not ""', while "--tab-space" gives no value at all.
        const std::size_t equals = a.find('=');
        const std::string_view name = a.substr(0, equals);
        const std::optional<std::string_view> value =
            equals == std::string_view::npos ? std::nullopt : std::optional(a.substr(equals + 1));
        // Flags take no value, so even "--replace=" is refused.
        auto flag = [&](bool& target) {
            if (value) return false;
            target = true;
            return true;
        };
        // For example, "--tab-space=20" yields '--tab-space takes a whole number from 1 to 16, not
        // "20"'. A missing value leaves out the ", not ..." part.
        auto number = [&](int low, int high, int& target) -> std::string {
            const auto v = value ? wholeNumber(*value) : std::nullopt;
            if (!v || *v < low || *v > high) {
                return std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high) + (value ? ", not " + quoted(*value) : "");
            }
            target = *v;
            return {};
        };
        // The value must be exactly one byte between '!' and '~'. Both an empty value and "BB" are
        // refused.
        auto escapeChar = [&](char& target) -> std::string {
            if (!value || value->size() != 1 || (*value)[0] < '!' || (*value)[0] > '~') {
                return std::string(name) + " takes one printable ASCII character (! to ~)" +
                       (value ? ", not " + quoted(*value) : "");
            }
            target = (*value)[0];
            return {};
        };
        std::string problem;
        if (name == "--kanji-read") {
            problem = number(0, 3, kanjiRead);
        } else if (name == "--kanji-write") {
            problem = number(0, 3, kanjiWrite);
        } else if (name == "--save-crlf") {
            problem = number(0, 3, saveCrLf);
        } else if (name == "--tab-space") {
            problem = number(1, 16, o.settings.tabSpace);
        } else if (name == "--seven-bit") {
            problem = number(0, 1, sevenBit);
        } else if (name == "--kanji-in") {
            problem = escapeChar(o.settings.kanjiInChar);
        } else if (name == "--kanji-out") {
            problem = escapeChar(o.settings.kanjiOutChar);
        } else if (name == "--tab-to-space") {
            if (!flag(o.settings.saveTabToSpace)) problem = "--tab-to-space takes no value";
        } else if (name == "--replace") {
            if (!flag(o.settings.replaceUnmappable)) problem = "--replace takes no value";
        } else if (name == "--detect") {
            if (!flag(o.detect)) problem = "--detect takes no value";
        } else {
            // Quotes the whole argument, value included, such as "--foo=1".
            problem = "unknown option " + quoted(a);
        }
        if (!problem.empty()) return fail(problem);
    }
    // These casts rely on the 0..3 range checks above, and kanjiRead and kanjiWrite keep
    // kAutoDetect when the option is not given.
    o.settings.kanjiRead = static_cast<KanjiCode>(kanjiRead);
    o.settings.kanjiWrite = static_cast<KanjiCode>(kanjiWrite);
    o.settings.saveCrLf = static_cast<SaveLineEnds>(saveCrLf);
    o.settings.sevenBitKanji = sevenBit != 0;
    // This is checked only after all the options, so an option error is reported before a wrong
    // file count.
    if (files.size() != 2) return fail("give the input and the output file");
    o.in = files[0];
    o.out = files[1];
    // An empty output name is refused here, but an empty input name is passed on.
    if (o.out.empty()) return fail("the output file name is empty");
    return result;
}

}  // namespace tolvar::quillo
