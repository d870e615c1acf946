// Reading arbitrary bytes under each KanjiRead: lines never hold a line-end
// or zero byte, a Shift-JIS read writes back byte for byte, and detection
// reads a text as reading it in the code it names would.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/core/file_codec.h"

namespace {

struct Lines : quillo::LineSink {
    std::vector<std::pair<std::string, quillo::LineEnd>> lines;
    int restarts = 0;
    void line(std::string text, quillo::LineEnd end) override { lines.emplace_back(std::move(text), end); }
    void restart() override {
        lines.clear();
        ++restarts;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

std::string encoded(const Lines& doc, int code, bool vary = false) {
    std::string out;
    for (std::size_t i = 0; i < doc.lines.size(); ++i)
        quillo::encodeLine(out, doc.lines[i].first, i + 1 < doc.lines.size() ? &doc.lines[i].second : nullptr,
                           quillo::SaveOptions{.code = code, .tabToSpace = vary && (i & 1) != 0,
                                               .sevenBitKanji = !vary || (i & 2) != 0});
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    int kanjiRead = data[0] % 4;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    Lines doc;
    int code = quillo::decodeText(bytes, kanjiRead, doc);
    check(code >= quillo::kShiftJis && code <= quillo::kEuc);
    check(doc.restarts <= (kanjiRead == quillo::kAutoDetect ? 1 : 0));
    check(!doc.lines.empty());
    for (const auto& [text, end] : doc.lines)
        check(text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);

    if (kanjiRead == quillo::kShiftJis) {
        std::string plain = bytes;
        for (char& c : plain)
            if (c == '\0') c = ' ';
        check(encoded(doc, quillo::kShiftJis) == plain);
    }
    if (kanjiRead == quillo::kAutoDetect && code != quillo::kJis) {
        Lines direct;
        quillo::decodeText(bytes, code, direct);
        check(direct.lines == doc.lines);
    }
    for (int out : {quillo::kShiftJis, quillo::kJis, quillo::kEuc}) encoded(doc, out, true);
    return 0;
}
