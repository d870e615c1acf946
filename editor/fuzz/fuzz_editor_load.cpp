// Reading arbitrary bytes under each KanjiRead: lines never hold a line-end
// or zero byte, a Shift-JIS read writes back byte for byte, and detection
// reads a text as reading it in the code it names would.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/core/file_codec.h"

namespace {

// Records the decoded lines; restart drops everything received so far, since a re-read under
// another code starts again from the beginning.
struct Lines : tolvar::quillo::LineSink {
    std::vector<std::pair<std::string, tolvar::quillo::LineEnd>> lines;
    int restarts = 0;
    void line(std::string_view text, tolvar::quillo::LineEnd end) override { lines.emplace_back(text, end); }
    void restart() override {
        lines.clear();
        ++restarts;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

// Re-encodes the lines with their ends, leaving the last line without one as it was read. With
// vary, tabs are expanded on odd lines, and 7-bit kanji is used only on lines whose index has the
// 2 bit set.
std::string encoded(const Lines& doc, int code, bool vary = false) {
    std::string out;
    for (std::size_t i = 0; i < doc.lines.size(); ++i)
        tolvar::quillo::encodeLine(out, doc.lines[i].first, i + 1 < doc.lines.size() ? &doc.lines[i].second : nullptr,
                           tolvar::quillo::SaveOptions{.code = code, .tabToSpace = vary && (i & 1) != 0,
                                               .sevenBitKanji = !vary || (i & 2) != 0});
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the read mode and the rest is the file.
    int kanjiRead = data[0] % 4;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    Lines doc;
    int code = tolvar::quillo::decodeText(bytes, kanjiRead, doc);
    check(code >= tolvar::quillo::kShiftJis && code <= tolvar::quillo::kEuc);
    // Only auto-detection may restart, and at most once.
    check(doc.restarts <= (kanjiRead == tolvar::quillo::kAutoDetect ? 1 : 0));
    check(!doc.lines.empty());
    for (const auto& [text, end] : doc.lines)
        check(text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);

    if (kanjiRead == tolvar::quillo::kShiftJis) {
        // A Shift-JIS read changes nothing but NUL bytes, which become spaces, so encoding it back
        // must give the input with only that change.
        std::string plain = bytes;
        for (char& c : plain)
            if (c == '\0') c = ' ';
        check(encoded(doc, tolvar::quillo::kShiftJis) == plain);
    }
    // Auto-detection must give the same lines as a direct read in the code it reports; JIS results
    // are not compared.
    if (kanjiRead == tolvar::quillo::kAutoDetect && code != tolvar::quillo::kJis) {
        Lines direct;
        tolvar::quillo::decodeText(bytes, code, direct);
        check(direct.lines == doc.lines);
    }
    // Encoding in each output code with varied options must complete; the output is not compared.
    for (int out : {tolvar::quillo::kShiftJis, tolvar::quillo::kJis, tolvar::quillo::kEuc}) encoded(doc, out, true);
    return 0;
}
