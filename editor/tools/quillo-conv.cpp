// quillo-conv: reads a text file in Shift-JIS, JIS or EUC the way the editor
// does and writes it again with the editor's save options.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/edit_document.h"
#include "editor/core/line_layout.h"

namespace {

struct Options {
    int kanjiRead = 3;
    int kanjiWrite = 3;
    int saveCrLf = 0;
    bool tabToSpace = false;
    int tabSpace = 8;
    bool sevenBit = true;
    char kanjiIn = 'B';
    char kanjiOut = 'B';
    bool detect = false;
    std::string in, out;
};

int usage() {
    std::fputs(
        "usage: quillo-conv [--kanji-read=N] [--kanji-write=N] [--save-crlf=N] [--tab-to-space]\n"
        "                   [--tab-space=N] [--seven-bit=0|1] [--kanji-in=C] [--kanji-out=C]\n"
        "                   [--detect] IN OUT\n"
        "  codes: 0 Shift-JIS, 1 JIS, 2 EUC, 3 detect (reading) or as read (writing)\n"
        "  --save-crlf: 0 keep line ends, 1 CR LF, 2 CR, 3 LF\n"
        "  An empty IN removes OUT instead of writing an empty file.\n",
        stderr);
    return 2;
}

bool number(std::string_view text, int low, int high, int& value) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = std::clamp(v, low, high);
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    std::vector<std::string_view> files;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&](std::string_view name) -> std::optional<std::string_view> {
            if (a.substr(0, name.size()) != name) return std::nullopt;
            return a.substr(name.size());
        };
        int seven = 1, tab = 8;
        if (auto v = value("--kanji-read=")) {
            if (!number(*v, 0, 3, o.kanjiRead)) return false;
        } else if (auto v = value("--kanji-write=")) {
            if (!number(*v, 0, 3, o.kanjiWrite)) return false;
        } else if (auto v = value("--save-crlf=")) {
            if (!number(*v, 0, 3, o.saveCrLf)) return false;
        } else if (auto v = value("--tab-space=")) {
            // Like the property: zero or less keeps the width, above 16 is 16.
            if (!number(*v, -1, 16, tab)) return false;
            if (tab > 0) o.tabSpace = tab;
        } else if (auto v = value("--seven-bit=")) {
            if (!number(*v, 0, 1, seven)) return false;
            o.sevenBit = seven;
        } else if (auto v = value("--kanji-in=")) {
            if (v->size() != 1) return false;
            o.kanjiIn = (*v)[0];
        } else if (auto v = value("--kanji-out=")) {
            if (v->size() != 1) return false;
            o.kanjiOut = (*v)[0];
        } else if (a == "--tab-to-space") {
            o.tabToSpace = true;
        } else if (a == "--detect") {
            o.detect = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return false;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return false;
    o.in = files[0];
    o.out = files[1];
    return true;
}

int fail(std::uint32_t code) {
    std::fprintf(stderr, "%08X\n", code);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return usage();

    quillo::EditorSettings settings;
    settings.kanjiRead = o.kanjiRead;
    settings.kanjiWrite = o.kanjiWrite;
    settings.saveCrLf = o.saveCrLf;
    settings.saveTabToSpace = o.tabToSpace;
    settings.tabSpace = o.tabSpace;
    settings.sevenBitKanji = o.sevenBit;
    settings.kanjiInChar = o.kanjiIn;
    settings.kanjiOutChar = o.kanjiOut;
    quillo::LineLayout layout(settings);
    quillo::EditDocument doc(settings, layout);

    if (std::uint32_t error = doc.LoadFile(o.in)) return fail(error);
    if (o.detect) std::printf("%d\n", doc.readCode());
    if (std::uint32_t error = doc.SaveFile(o.out)) return fail(error);
    return 0;
}
