// Times the file codec against glibc iconv on the same files. Prints one
// line per task: our time, iconv's time and the ratio.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/core/file_codec.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Japanese prose with kana, kanji, full-width and half-width forms, ASCII.
const char* const kLines[] = {
    "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81\x42 Quillo test line.",
    "\xb6\xc0\xb6\xc5\x82\xc6\x83\x4a\x83\x5e\x83\x4a\x83\x69\x81\x41\x82\x60\x82\x61\x82\x62\x82\x50\x82\x51",
    "\x81\x75\x8a\xbf\x8e\x9a\x81\x76\x82\xf0\x8a\xdc\x82\xde\x8d\x73\x81\x46\x83\xbf\x83\xc0\x84\x40\x84\x70\t42",
    "",
    "plain ASCII text of a source file, indented\tand tabbed; 0123456789",
};

// Counts the lines and bytes the reader hands over; restart zeroes both so they count again from
// the start.
struct Counter : tolvar::quillo::LineSink {
    std::size_t lines = 0, bytes = 0;
    void line(std::string_view text, tolvar::quillo::LineEnd) override {
        ++lines;
        bytes += text.size();
    }
    void restart() override { lines = bytes = 0; }
};

// Cycles through the sample lines until their bytes, plus two for each CRLF, reach size; a size of
// 0 gives no lines.
std::vector<std::string> makeLines(std::size_t size) {
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (std::size_t i = 0; total < size; ++i) {
        lines.emplace_back(kLines[i % std::size(kLines)]);
        total += lines.back().size() + 2;
    }
    return lines;
}

// The source refers to lines by reference, so the vector must outlive every write; every line ends
// in CRLF.
tolvar::quillo::LineSource sourceOf(const std::vector<std::string>& lines) {
    return {lines.size(), [&](std::size_t i) -> std::string_view { return lines[i]; },
            [](std::size_t) { return tolvar::quillo::LineEnd::CrLf; }};
}

// Times the whole shell command, so iconv's figure includes starting the shell and iconv; a
// failure is printed, but its time is still returned.
double iconvTime(const std::string& from, const std::string& to, const std::string& in, const std::string& out) {
    auto start = Clock::now();
    std::string command = "iconv -f " + from + " -t " + to + " '" + in + "' > '" + out + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "iconv failed: %s\n", command.c_str());
    return seconds(start);
}

void report(const char* task, double ours, double theirs) {
    // The ratio is ours over iconv's: ours 2 s against iconv 1 s prints 2.00, so above 1 means
    // ours was slower.
    std::printf("%-42s ours %7.3f s   iconv %7.3f s   ratio %5.2f\n", task, ours, theirs, ours / theirs);
}

// A read error, or a detected code other than expectCode, is printed to stderr, but the time is
// still returned.
double readTime(const std::string& path, int kanjiRead, int expectCode) {
    Counter sink;
    auto start = Clock::now();
    tolvar::quillo::ReadResult r = tolvar::quillo::readTextFile(path, kanjiRead, sink);
    double t = seconds(start);
    if (r.error || r.code != expectCode) std::fprintf(stderr, "read %s: error %X code %d\n", path.c_str(), r.error, r.code);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    // Megabytes from the first argument, 100 otherwise; a non-number gives 0 and so an empty file.
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("bench_editor_codec-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = [&](const char* name) { return (dir / name).string(); };

    std::vector<std::string> lines = makeLines(megabytes * 1'000'000);
    // Written with default options; the first read below checks it back as kShiftJis.
    tolvar::quillo::writeTextFile(file("text.sjis"), sourceOf(lines), {});
    std::printf("Shift-JIS file: %zu bytes, %zu lines\n",
                static_cast<std::size_t>(std::filesystem::file_size(file("text.sjis"))), lines.size());

    // Shift-JIS in: we split into lines, iconv converts to UTF-8.
    report("read Shift-JIS (iconv: to UTF-8)", readTime(file("text.sjis"), tolvar::quillo::kShiftJis, tolvar::quillo::kShiftJis),
           iconvTime("SHIFT_JIS", "UTF-8", file("text.sjis"), "/dev/null"));

    auto start = Clock::now();
    // Our write encodes from the lines in memory, while iconv reads text.sjis from disk and writes
    // text.euc, which the EUC read below uses.
    tolvar::quillo::writeTextFile(file("ours.euc"), sourceOf(lines), {.code = tolvar::quillo::kEuc});
    double ours = seconds(start);
    report("write EUC (iconv: SHIFT_JIS to EUC-JP)", ours,
           iconvTime("SHIFT_JIS", "EUC-JP", file("text.sjis"), file("text.euc")));

    start = Clock::now();
    tolvar::quillo::writeTextFile(file("ours.jis"), sourceOf(lines), {.code = tolvar::quillo::kJis});
    ours = seconds(start);
    // ISO-2022-JP-3 because plain ISO-2022-JP has no half-width katakana.
    report("write JIS (iconv: to ISO-2022-JP-3)", ours,
           iconvTime("SHIFT_JIS", "ISO-2022-JP-3", file("text.sjis"), file("text.jis")));

    // Our reader detects the code from the content of our own file, while iconv reads its own
    // earlier output.
    report("read EUC, detected (iconv: EUC-JP)", readTime(file("ours.euc"), tolvar::quillo::kAutoDetect, tolvar::quillo::kEuc),
           iconvTime("EUC-JP", "SHIFT_JIS", file("text.euc"), "/dev/null"));
    report("read JIS, detected (iconv: ISO-2022-JP-3)", readTime(file("ours.jis"), tolvar::quillo::kAutoDetect, tolvar::quillo::kJis),
           iconvTime("ISO-2022-JP-3", "SHIFT_JIS", file("text.jis"), "/dev/null"));

    // Removes every file written, ours and iconv's.
    std::filesystem::remove_all(dir);
    return 0;
}
